#pragma once

#include <functional>

class QWidget;

// Runs `work` once from the event loop, right after the window's first frame
// has been painted: work that the window does not need waits until it is
// seen. Nothing runs when the window is destroyed before that.
void RunAfterFirstFrame(QWidget *window, std::function<void()> work);
