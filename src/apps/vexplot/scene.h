// The scene builder of vexplot: a viewport with items from a description in
// parameter text, shared by the program and its fuzz target.
#pragma once

#include <QImage>

#include <memory>
#include <string>

class VexViewport;

// A description that cannot be built; the message names the block at fault.
struct Failure {
    std::string message;
};

// The scene vexplot shows without a description.
extern const char* const kDemoScene;

class Scene {
public:
    // Builds the viewport and its items; throws Failure. Values the scene
    // leaves out are complained about with `file` (default "scene"), the
    // line and the value.
    Scene(const char* description, int width, int height, const std::string& file = std::string());
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    VexViewport* viewport() const;
    // A button command "set NAME:OPTION=VALUE": sets an option of the
    // viewport or of an item and redraws the scene. 0 or -1.
    int set(const char* command);
    // Hovers and presses the topmost picker at (x, y), as a user clicks.
    // False when no picker lies there.
    bool click(int x, int y, bool shift);
    // Paints the scene into an image of that size.
    QImage render(int width, int height) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
