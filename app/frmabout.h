#pragma once

#include <QDialog>

/// "About": the maker's banner, address and contact lines.
class frmabout : public QDialog {
    Q_OBJECT
  public:
    explicit frmabout(QWidget* parent = nullptr);
};
