#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

#include "core/Session.h"
#include "registers/RegisterList.h"

class FlexGrid;
class QLabel;
class QLineEdit;
class QPushButton;

/// What the patient and doctor windows share: a number box, the boxes of one record, a list
/// refilled on every change of the search text, and the buttons Save, New, Delete, Report and
/// Close. A window supplies its register's queries and rules through the hooks below.
class RegisterWindow : public QWidget {
    Q_OBJECT
  public:
    /// Refills the list from the search text.
    void GRD();
    /// Empties the boxes and proposes the next number.
    void ClearAll();
    /// A kept window shown again: as a new one opens, empty with the next number and the list
    /// read afresh.
    void reopen();

  protected:
    /// What differs between the registers, apart from the hooks.
    struct Kind {
        QString title;      // message boxes' title
        Section section;    // whose rights enable Save, Delete and Report
        QString table;      // the columns the boxes are limited to
        QString layout;     // the printed list
        QString reportSql;  // its data: the whole register, whatever the search shows
        QList<int> columnWidths;
    };
    /// The window's controls, from its form.
    struct Controls {
        QLineEdit* number = nullptr;
        /// The record's boxes in the order Enter moves through them, after the number box;
        /// line boxes, text areas and lists, all emptied by ClearAll.
        QList<QWidget*> entries;
        /// The box that shows each column of the list when a row is double-clicked.
        QList<std::pair<QWidget*, int>> rowColumns;
        /// Line boxes limited to the length of their column of `Kind::table`.
        QList<std::pair<QLineEdit*, const char*>> limited;
        QLineEdit* name = nullptr;  // takes the focus after New
        QLineEdit* search = nullptr;
        FlexGrid* list = nullptr;
        QPushButton* save = nullptr;
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
        QPushButton* print = nullptr;
        QPushButton* close = nullptr;
        /// The background picture and the frame it covers.
        QLabel* background = nullptr;
        QWidget* backgroundFrame = nullptr;
    };

    /// The controls both forms name alike: Text1 (number), Text2 (name), GRDS, Command1 to
    /// Command5 and Img.
    template <class Form>
    static Controls formControls(Form& ui) {
        Controls c;
        c.number = ui.Text1;
        c.name = ui.Text2;
        c.list = ui.GRDS;
        c.save = ui.Command1;
        c.add = ui.Command2;
        c.remove = ui.Command3;
        c.print = ui.Command4;
        c.close = ui.Command5;
        c.background = ui.Img;
        return c;
    }

    RegisterWindow(Session& session, Kind kind, QWidget* parent);
    /// Wires `c` once the form is set up; loads the list and the next number.
    void setUpControls(const Controls& c);

    Session& session() { return session_; }
    const QString& title() const { return kind_.title; }

    virtual registers::ListQuery listQuery() const = 0;
    virtual long long nextNumber() = 0;
    /// After the boxes were emptied.
    virtual void cleared() {}
    /// After the boxes were filled from a row of the list.
    virtual void rowShown() {}
    /// Saves the boxes under `number`; false when nothing changed (a refusal was shown, or the
    /// user declined). A DbError is shown by the caller.
    virtual bool saveShown(long long number) = 0;
    /// Deletes what the boxes show, through `deleteRecord`.
    virtual void deleteShown() = 0;

    /// Asks before deleting what `check` allows, then deletes through `remove`, which checks
    /// again inside its transaction; `kept` is the refusal while invoices keep the record.
    void deleteRecord(const std::function<registers::DeleteStatus()>& check,
                      const std::function<registers::DeleteStatus()>& remove, const QString& kept);

  private:
    void showRow(int row);
    void onSaveClicked();
    void onAddClicked();
    void onPrintClicked();
    void onCloseClicked();
    void applyRights();

    Session& session_;
    Kind kind_;
    Controls c_{};
};
