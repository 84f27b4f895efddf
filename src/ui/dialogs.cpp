/*
 * Implements the real dialogs behind Dialogs, mostly by handing each request to the matching Qt
 * static dialog. Questions go through questionBox, which turns an Answers value into a pair of
 * standard buttons via buttonsOf. question() then compares the clicked button with the first of
 * that pair, so buttonsOf alone decides which button means true. closeModalWindows unwinds the
 * open modal windows, and browserAvailable probes the desktop for a handler of web pages.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace tellur::ui {

namespace {

// YesNo falls out of the switch to the Yes/No pair below, as would any value not listed.
std::pair<QMessageBox::StandardButton, QMessageBox::StandardButton> buttonsOf(Answers answers)
{
    switch (answers) {
    case Answers::YesAbort:
        return {QMessageBox::Yes, QMessageBox::Abort};
    case Answers::OkCancel:
        return {QMessageBox::Ok, QMessageBox::Cancel};
    case Answers::OkAbort:
        return {QMessageBox::Ok, QMessageBox::Abort};
    case Answers::YesNo:
        break;
    }
    return {QMessageBox::Yes, QMessageBox::No};
}

} // namespace

std::unique_ptr<QMessageBox> questionBox(QWidget* parent, const QString& title, const QString& text, Answers answers,
                                         QuestionIcon icon)
{
    const auto [yes, no] = buttonsOf(answers);
    auto box = std::make_unique<QMessageBox>(
        icon == QuestionIcon::Warning ? QMessageBox::Warning : QMessageBox::Question, title, text, yes | no, parent);
    // Enter on a question that deletes or discards must not be the way to do it.
    box->setDefaultButton(no);
    // Escape and closing the box both report this button, so they answer false.
    box->setEscapeButton(no);
    return box;
}

bool Dialogs::question(QWidget* parent, const QString& title, const QString& text, Answers answers, QuestionIcon icon)
{
    auto box = questionBox(parent, title, text, answers, icon);
    box->exec();
    // Any button but the first of the pair, including the escape answer, gives false.
    return box->standardButton(box->clickedButton()) == buttonsOf(answers).first;
}

void Dialogs::information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void Dialogs::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

QString Dialogs::openFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

QString Dialogs::saveFileName(QWidget* parent, const QString& title, const QString& folder, const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, title, folder, filter);
}

// The parent is unused; QDesktopServices hands the URL to the desktop's handler.
void Dialogs::openUrl(QWidget*, const QUrl& url)
{
    QDesktopServices::openUrl(url);
}

std::optional<QString> Dialogs::inputText(QWidget* parent, const QString& title, const QString& label,
                                          const QString& initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    // ok is false only on cancel, which keeps a cancelled dialog apart from an accepted empty
    // line.
    if (!ok)
        return std::nullopt;
    return text;
}

int closeModalWindows()
{
    int closed = 0;
    QWidget* previous = nullptr;
    // Innermost first; each one closed uncovers the one that opened it.
    while (QWidget* w = QApplication::activeModalWidget()) {
        // If closing and rejecting left the same widget active, the loop would spin forever;
        // stopping here leaves it open after it was counted once.
        if (w == previous)
            break; // it refuses to close
        previous = w;
        ++closed;
        w->close();
        // close() alone can be ignored by the window; done(Rejected) ends its exec() with the
        // Cancel result, so its caller carries on.
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
    }
    return closed;
}

bool Dialogs::print(QWidget* parent, QPrinter& printer, bool selectionAvailable)
{
    QPrintDialog dialog(&printer, parent);
    // The selection range is offered only when there is a selection, and then preselected so that
    // the dialog opens on it.
    dialog.setOption(QAbstractPrintDialog::PrintSelection, selectionAvailable);
    if (selectionAvailable)
        printer.setPrintRange(QPrinter::Selection);
    return dialog.exec() == QDialog::Accepted;
}

bool Dialogs::browserAvailable()
{
    // A set BROWSER variable counts as a browser without further checks.
    if (qEnvironmentVariableIsSet("BROWSER"))
        return true;
    if (QStandardPaths::findExecutable("xdg-open").isEmpty())
        return false;
    // xdg-open starts even when nothing takes web pages, and then fails out of sight.
    QProcess query;
    query.start("xdg-mime", {"query", "default", "text/html"});
    // Waits at most 3000 ms; a query that cannot start, times out or crashes gives true.
    if (!query.waitForFinished(3000) || query.exitStatus() != QProcess::NormalExit)
        return true; // cannot tell: let xdg-open try
    // xdg-mime prints the default handler for HTML; empty output means none is set.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool Dialogs::keepQuestion(QWidget* parent, const QString& title, const QString& text)
{
    // Unlike questionBox, Yes is the default button here, so Enter keeps what the user has.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
           QMessageBox::Yes;
}

} // namespace tellur::ui
