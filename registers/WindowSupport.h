#pragma once

class QLabel;
class QWidget;

namespace registers {

/// Keeps `img` under every other control of `frame` (a frame or a whole window), covering it at
/// any size, and gives it the registers' background.
void coverWithBackground(QWidget* frame, QLabel* img);

}  // namespace registers
