// ZOVViewerScreen: marks the full-screen viewer for the root frame's bar styling. The viewer's screens
// derive from it; the shell recognises them without depending on the viewer.
#pragma once

class ZOVViewerScreen {
public:
    virtual ~ZOVViewerScreen() = default;
};
