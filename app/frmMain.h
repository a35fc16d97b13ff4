#pragma once

#include <QWidget>

class QChartView;
class QFrame;
class QLabel;
class QPushButton;
class QTimer;
class Session;
class frmMD;

/// The home screen: buttons to the main windows, the lab's name and monogram and two monthly
/// charts. Its load runs once, when it is first shown after a login.
class frmMain : public QWidget {
    Q_OBJECT
  public:
    frmMain(Session& session, frmMD& md, QWidget* parent = nullptr);

    /// The one-second timer after load: shows the charts to users with the Account view right.
    void onTimer1Timer();

    QFrame* FrmMn;
    QPushButton* WanButton1;
    QPushButton* WanButton2;
    QPushButton* WanButton3;
    QPushButton* WanButton4;
    QPushButton* WanButton5;
    QPushButton* WanButton6;
    QPushButton* WanButton7;
    QPushButton* WanButton8;
    QPushButton* WanButton9;
    QPushButton* WanButton10;
    QLabel* Label8;
    QLabel* Label3;
    QLabel* ImgMono;
    QChartView* Chart1;
    QChartView* Chart2;
    QTimer* Timer1;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildControls();
    void load();
    void fillCharts();

    Session& session_;
    frmMD& md_;
    int ticks_ = 0;
};
