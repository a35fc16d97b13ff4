#pragma once

class QScrollArea;
class QWidget;

/// Puts `content` into a scroll area that fills `window`, so that on a screen smaller than the
/// content needs the window scrolls instead of cutting controls off. Without `content`, what
/// `window` lays out (and the panels it places by hand) moves into a new content widget. The
/// content is centred when it is given a maximum size smaller than the window.
QScrollArea* scrollWhenSmall(QWidget* window, QWidget* content = nullptr);
