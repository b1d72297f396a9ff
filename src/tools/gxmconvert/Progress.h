// A percentage line on standard error for long conversions.
#pragma once

#include <string>

class Progress {
public:
    explicit Progress(std::string stage);
    ~Progress();
    void update(double fraction);  // 0..1
    void done();

private:
    std::string stage_;
    int shown_ = -1;
    bool tty_;
    bool finished_ = false;
};
