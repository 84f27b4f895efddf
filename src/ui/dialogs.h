// The questions and messages the windows put to the user, behind one interface so that tests
// answer them and the program shows real dialogs. GUI thread.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QMessageBox;
class QPrinter;
class QUrl;
class QWidget;

namespace tellur::ui {

// The buttons of a question, as its text names them: the first answers true, the second (also
// Escape and closing the box) false.
enum class Answers { YesNo, YesAbort, OkCancel, OkAbort };
// Warning where the question warns of a loss (a young message, a modified picture).
enum class QuestionIcon { Question, Warning };

// The box question() shows, not yet open.
std::unique_ptr<QMessageBox> questionBox(QWidget* parent, const QString& title, const QString& text, Answers answers,
                                         QuestionIcon icon);

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual bool question(QWidget* parent, const QString& title, const QString& text, Answers answers,
                          QuestionIcon icon);
    virtual void information(QWidget* parent, const QString& title, const QString& text);
    virtual void warning(QWidget* parent, const QString& title, const QString& text);
    // Empty when cancelled.
    virtual QString openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
    virtual QString saveFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter);
    // Hands a page to the desktop's browser (xdg-open).
    virtual void openUrl(QWidget* parent, const QUrl& url);
    // A line of text; empty optional when cancelled.
    virtual std::optional<QString> inputText(QWidget* parent, const QString& title, const QString& label,
                                             const QString& initial);
    // The print dialog: chooses the printer (or a PDF file) and, when selectionAvailable, whether
    // only the selection is printed (QPrinter::Selection). False when cancelled.
    virtual bool print(QWidget* parent, QPrinter& printer, bool selectionAvailable);
    // A question whose No throws away what the user has (a received picture): Enter answers Yes,
    // Escape and closing the box No.
    virtual bool keepQuestion(QWidget* parent, const QString& title, const QString& text);
    // Whether openUrl() has a browser to hand a page to.
    virtual bool browserAvailable();
};

// Ends every modal window as its Cancel (a message box: its Escape answer) would, so that the code
// that opened each one carries on; a window without a way back is rejected all the same. Used
// when the session ends with windows open. Returns how many were open; their callers resume only
// once the caller of this has returned to the event loop.
int closeModalWindows();

} // namespace tellur::ui
