/*
 * Shows every message box of the program, or records it while a Recorder is alive. Recorders form
 * a stack through activeRecorder: each one remembers the previous recorder and restores it when
 * destroyed, so nested recorders must be destroyed in reverse order of creation. The five public
 * helpers differ only in the icon and in whether Yes/No is asked. All of them go through show,
 * which fills in the default title and a text for empty messages.
 */
#include "Messages.h"

#include <QMessageBox>

namespace {
// The innermost live Recorder, or null when boxes are really shown.
Messages::Recorder* activeRecorder = nullptr;
}

QString Messages::defaultTitle() {
    return QStringLiteral("Clinical Laboratory System");
}

Messages::Recorder::Recorder() : previous_(activeRecorder) {
    activeRecorder = this;
}
Messages::Recorder::~Recorder() {
    activeRecorder = previous_;
}

bool Messages::Recorder::saw(const QString& text) const {
    // Texts are compared whole and exactly. Blank texts were already replaced in show, so saw("")
    // is never true.
    for (const Record& r : records_)
        if (r.text == text) return true;
    return false;
}

bool Messages::show(QWidget* parent, Icon icon, const QString& text, const QString& title,
                    bool isQuestion) {
    const QString shownTitle = title.isEmpty() ? defaultTitle() : title;
    // A box must always say something, even when a failure came without a reason.
    const QString shownText =
        text.trimmed().isEmpty() ? QStringLiteral("The action failed without a reason being given.")
                                 : text;
    if (activeRecorder) {
        activeRecorder->records_ << Record{shownTitle, shownText, icon};
        // Boxes that are not questions report true. Questions take the oldest scripted answer
        // first: after answerNext(true) and then answerNext(false), the first question gets Yes,
        // the second gets No, and later ones get defaultAnswer_.
        if (!isQuestion) return true;
        if (!activeRecorder->answers_.isEmpty()) return activeRecorder->answers_.takeFirst();
        return activeRecorder->defaultAnswer_;
    }
    QMessageBox box(parent);
    box.setWindowTitle(shownTitle);
    box.setText(shownText);
    switch (icon) {
        case Icon::Critical:
            box.setIcon(QMessageBox::Critical);
            break;
        case Icon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case Icon::Exclamation:
            box.setIcon(QMessageBox::Warning);
            break;
        case Icon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case Icon::None:
            break;
    }
    if (isQuestion) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // No is the default, so a reflexive Enter does not confirm.
        box.setDefaultButton(QMessageBox::No);
        // Escape or the close button also give false, since anything but Yes counts as No.
        return box.exec() == QMessageBox::Yes;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return true;
}

void Messages::critical(QWidget* parent, const QString& text, const QString& title) {
    show(parent, Icon::Critical, text, title, false);
}
void Messages::information(QWidget* parent, const QString& text, const QString& title) {
    show(parent, Icon::Information, text, title, false);
}
void Messages::exclamation(QWidget* parent, const QString& text, const QString& title) {
    show(parent, Icon::Exclamation, text, title, false);
}
void Messages::plain(QWidget* parent, const QString& text, const QString& title) {
    show(parent, Icon::None, text, title, false);
}
bool Messages::question(QWidget* parent, const QString& text, const QString& title) {
    return show(parent, Icon::Question, text, title, true);
}
