#pragma once

#include <QList>
#include <QString>

class QWidget;

/// Every message box of the program goes through here, so that tests can record what was said
/// and answer questions from a script.
class Messages {
  public:
    enum class Icon { None, Critical, Information, Exclamation, Question };

    struct Record {
        QString title;
        QString text;
        Icon icon;
    };

    /// Title of boxes shown without one.
    static QString defaultTitle();

    static void critical(QWidget* parent, const QString& text, const QString& title = {});
    static void information(QWidget* parent, const QString& text, const QString& title = {});
    static void exclamation(QWidget* parent, const QString& text, const QString& title = {});
    /// A box with an OK button and no icon.
    static void plain(QWidget* parent, const QString& text, const QString& title = {});
    /// Yes/No with No preselected; true for Yes.
    static bool question(QWidget* parent, const QString& text, const QString& title = {});

    /// While alive, boxes are recorded instead of shown; questions take the scripted answers
    /// in order, then `defaultAnswer`.
    class Recorder {
      public:
        Recorder();
        ~Recorder();
        Recorder(const Recorder&) = delete;
        Recorder& operator=(const Recorder&) = delete;

        void answerNext(bool yes) { answers_ << yes; }
        void setDefaultAnswer(bool yes) { defaultAnswer_ = yes; }
        const QList<Record>& records() const { return records_; }
        /// The last box shown; an empty record when none was.
        Record last() const {
            return records_.isEmpty() ? Record{{}, {}, Icon::None} : records_.last();
        }
        bool saw(const QString& text) const;
        void clear() { records_.clear(); }

      private:
        friend class Messages;
        QList<Record> records_;
        QList<bool> answers_;
        bool defaultAnswer_ = false;
        Recorder* previous_;
    };

  private:
    static bool show(QWidget* parent, Icon icon, const QString& text, const QString& title,
                     bool isQuestion);
};
