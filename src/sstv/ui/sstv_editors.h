// The picture editor windows as the catalog and the SSTV-RX window reach them: opening a picture
// in a new editor, the most recently active editor's picture for saving, printing and copying,
// the editors to stack and to resize when the transmit mode's size changes. The editor windows
// implement it and are installed with TSSTVRXWin::setEditors; without them, opening requests
// are only announced (TCatalog::editorRequested) and the current-editor items stay disabled.
// GUI thread.
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

class QWidget;

namespace tellur::ui {

struct EditorPictureRequest {
    enum class Transmit { No, Now, AfterRx }; // "&Transmit" ("TX!"), "Transmit a&fter RX" ("TX?")

    QImage picture;            // already fitted to the transmit mode's size
    QString name;              // the editor's name
    QString fileName;          // the file it stands for ("Clipboard.000", "Received.000" ...)
    QString captionText;       // "RX-Window" for the received picture
    bool needsOwnFile = false; // it must be written before it joins a catalog page
    Transmit transmit = Transmit::No;
};

class SstvEditors {
public:
    virtual ~SstvEditors() = default;

    struct Current {
        QImage picture;
        QString fileName;
        bool needsOwnFile = false;
    };

    virtual void open(const EditorPictureRequest& request) = 0;
    virtual std::optional<Current> current() const = 0;
    // A save of the current editor's picture succeeded: its modified flag is cleared.
    virtual void saved(const QString& file) = 0;
    virtual QList<QWidget*> windows() const = 0;
    virtual void resizeAll(int width, int height) = 0;
};

} // namespace tellur::ui
