// Shared helpers for widget tests: a viewport of known size and bounds that
// paints offscreen into a QImage, and a capture of the error register.
#pragma once

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <QtGlobal>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "VexViewport.h"
#include "gx_error.h"

namespace vexkit_test {

// Read-back text of an object's option ("" when it has none).
inline std::string optionText(GxConfigure& object, const char* name)
{
    char* text = object.configureInfo(name);
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// Clears the error register and the complaint log on entry and exit, and
// keeps complaints off standard error meanwhile.
class ErrorCapture {
public:
    ErrorCapture()
    {
        gx_clear_register(0);
        gx_take_complaints();
        gx_set_complaints_quiet(true);
    }
    ~ErrorCapture()
    {
        gx_clear_register(0);
        gx_take_complaints();
        gx_set_complaints_quiet(false);
    }
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    // All pending messages joined, then cleared.
    std::string take()
    {
        std::string text = gx_error_text();
        gx_clear_register(0);
        return text;
    }
    std::string text() const { return gx_error_text(); }
    std::vector<std::string> complaints() { return gx_take_complaints(); }
};

// Collects Qt's own messages (warnings such as "QPen::setWidth: ...")
// instead of printing them; one capture at a time.
class QtMessageCapture {
public:
    QtMessageCapture() : previous_(qInstallMessageHandler(&QtMessageCapture::collect)) {}
    ~QtMessageCapture() { qInstallMessageHandler(previous_); }
    QtMessageCapture(const QtMessageCapture&) = delete;
    QtMessageCapture& operator=(const QtMessageCapture&) = delete;

    // The messages so far, then cleared.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(messages());
        return out;
    }

private:
    static std::vector<std::string>& messages()
    {
        static std::vector<std::string> list;
        return list;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        messages().push_back(text.toStdString());
    }
    QtMessageHandler previous_;
};

// A viewport on a host widget, sized and bounded for the test.
class TestViewport {
public:
    explicit TestViewport(int width = 400, int height = 300)
        : host_(std::make_unique<QWidget>()), vp(new VexViewport(host_.get()))
    {
        resize(width, height);
    }

    TestViewport(int width, int height, double xleft, double xright, double ybottom, double ytop)
        : TestViewport(width, height)
    {
        setBounds(xleft, xright, ybottom, ytop);
    }

    // Sets the specified bounds ("%.17g", so they read back exactly).
    void setBounds(double xleft, double xright, double ybottom, double ytop)
    {
        set("xleft", num(xleft));
        set("xright", num(xright));
        set("ybottom", num(ybottom));
        set("ytop", num(ytop));
    }

    void resize(int width, int height)
    {
        host_->resize(width, height);
        vp->resize(width, height);
    }

    // Sets one option; the result of configure (0 or -1).
    int set(const char* name, const std::string& value)
    {
        return vp->configureValue(name, value.c_str());
    }

    // Read-back text of an option ("" when it has none).
    std::string get(const char* name) { return optionText(*vp, name); }

    // Paints the viewport and its items into a transparent image of its size
    // (without the window background, so unpainted pixels stay transparent).
    QImage paint()
    {
        QImage image(vp->size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        vp->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    VexviewportItem& record() { return vp->viewport; }

    static std::string num(double v)
    {
        char buf[64];
        snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }

private:
    std::unique_ptr<QWidget> host_;  // deletes the viewport with it

public:
    VexViewport* vp;
};

// What `write` sends to standard output (fd 1) or standard error (fd 2).
inline std::string captureOutput(int fd, const std::function<void()>& write)
{
    FILE* stream = fd == 1 ? stdout : stderr;
    fflush(stream);
    FILE* tmp = tmpfile();
    if (!tmp)
        return "<no temporary file>";
    const int saved = dup(fd);
    dup2(fileno(tmp), fd);
    write();
    fflush(stream);
    dup2(saved, fd);
    close(saved);
    std::string out;
    rewind(tmp);
    for (int c; (c = fgetc(tmp)) != EOF;)
        out.push_back(static_cast<char>(c));
    fclose(tmp);
    return out;
}

inline QColor pixelAt(const QImage& image, int x, int y) { return image.pixelColor(x, y); }

}  // namespace vexkit_test
