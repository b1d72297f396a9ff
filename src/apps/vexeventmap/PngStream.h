// Writes a PNG a band of rows at a time, so that a picture far larger than
// memory would hold whole goes out with only one band in memory.
#pragma once

#include <QImage>
#include <QString>

#include <cstdio>
#include <memory>

class PngStream {
public:
    PngStream();
    ~PngStream();
    PngStream(const PngStream&) = delete;
    PngStream& operator=(const PngStream&) = delete;

    // Opens `path` for a width x height RGB picture; false (with the cause
    // in *error) when it cannot.
    bool open(const QString& path, int width, int height, QString* error);
    // Appends the rows of `band` (RGB32, the picture's width); false once
    // writing failed or the rows overrun the height.
    bool write(const QImage& band);
    // Ends the file; false when a row is missing or writing failed.
    bool close();

private:
    struct State;
    std::unique_ptr<State> state_;
};
