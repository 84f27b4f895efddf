// TFAXBild: the FAX picture window, one per opened picture file. It shows the picture at a
// zoom from the receive window's list, mirrored, rotated, rolled, repaired, cropped, given a
// pseudo 3-D effect or a changed palette; saves it in any of the five formats, prints it,
// copies it to the clipboard and hands it to the FAX transmitter ("TX!"), showing the
// transmission's progress. Undo reloads the file it came from.
//
// Other windows work on the picture through picture()/pictureEdited(), replacePicture() and
// setColours(); they hear of Undo through undone() and of a save through aboutToSave().
//
// GUI thread; the main window owns it (Qt parent) and it frees itself when closed. Save and
// print run on threads of their own with copies of the picture; closing waits for them.
#pragma once

#include "storage/di8_bitmap.h"
#include "storage/picture_geometry.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

class QComboBox;
class QLabel;
class QMenu;
class QProgressBar;
class QScrollArea;
class QToolButton;

namespace tellur::ui {

class ReceiveWindowHost;
class TFAXBild;
class FaxBildImage;

// Who transmits a picture window's picture: the FAX-RX window while it is open.
class FaxPictureTransmitter {
public:
    virtual ~FaxPictureTransmitter() = default;
    virtual void transmitPicture(TFAXBild& window) = 0;
    virtual void abortTransmission() = 0;
};

class TFAXBild : public QWidget {
    Q_OBJECT
public:
    // Opens a picture window for the file; null when the file could not be read (the reading
    // failure is shown). Files of other types give an empty 100 x 100 picture.
    static TFAXBild* open(ReceiveWindowHost& host, const QString& file);
    // Every open picture window, oldest first.
    static QList<TFAXBild*> windows();
    // The FAX-RX window offers itself while it is open (null when it closes).
    static void setTransmitter(FaxPictureTransmitter* transmitter);
    // The palette window of a picture window, built on demand by the palette editor.
    using PaletteWindowFactory = std::function<QWidget*(TFAXBild&)>;
    static void setPaletteWindowFactory(PaletteWindowFactory factory);
    // The received-pictures window in merge mode for this picture.
    using MergeHandler = std::function<void(TFAXBild&)>;
    static void setMergeHandler(MergeHandler handler);

    ~TFAXBild() override;

    // The picture. After changing it in place call pictureEdited().
    storage::TDI8Bitmap& picture() { return m_picture; }
    const storage::TDI8Bitmap& picture() const { return m_picture; }
    void pictureEdited();
    void replacePicture(storage::TDI8Bitmap picture);
    void setColours(const storage::ColourTable& colours);
    bool changed() const { return m_changed; }
    QString fileName() const { return m_fileName; }
    // The selection in picture pixels, when one is drawn.
    std::optional<storage::PixelRect> selection() const;
    // The two-channel satellite layout: a selection covers the left half and its twin the right.
    void setTwoChannelSelection(bool on);
    float zoom() const { return m_z; }
    bool mirroredHorizontally() const;
    bool mirroredVertically() const;

    // The transmission of this picture (the FAX transmitter drives these).
    void setTransmitting(bool on);
    bool transmitting() const { return m_transmitting; }
    void setTransmitProgress(int value, int maximum, const QString& status);

    bool saveRunning() const { return m_saveRunning.load(); }
    bool printRunning() const { return m_printRunning.load(); }

    // Window operations by name.
    void zoomChange(int index);
    void PrintButtonClick();
    void FlipButtonClick();
    void FlipleftbuttonClick();
    void CropButtonClick();
    void HistobuttonClick();
    void UndoButtonClick();
    void SaveButtonClick();
    void DreiDButtonClick();
    void MergeButtonClick();
    void TXButtonClick();
    void TXAbortbuttonClick();
    void copyToClipboard();
    void invertPicture();
    // The close query: refused while transmitting, waits for save and print, asks to save a
    // changed picture. True when the window may close.
    bool FormCloseQuery();

Q_SIGNALS:
    void undone();
    void aboutToSave();
    void pictureReplaced();
    void saved(const QString& file);

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    friend class FaxBildImage;
    TFAXBild(ReceiveWindowHost& host, const QString& file);
    bool load(const QString& file);
    void buildControls();
    void refreshView();
    void applyZoom(bool resizeWindow);
    void setChanged(bool on);
    void updateButtons();
    void clearSelection();
    void releaseToolButtons();
    void startSave(const QString& file);
    void saveDone(bool ok, const QString& file);
    void startPrint(bool selectionOnly);
    void waitForThreads();
    void paletteMenuAction(int action);

    // Mouse work on the picture, in view coordinates.
    void imagePress(QPoint pos, Qt::MouseButton button);
    void imageMove(QPoint pos, Qt::MouseButtons buttons);
    void imageRelease(QPoint pos, Qt::MouseButton button);

    ReceiveWindowHost& m_host;
    storage::TDI8Bitmap m_picture;
    QString m_fileName;
    QString m_referenceFile;
    QImage m_view; // the picture as shown: Indexed8, mirrored as the buttons say
    int m_zoomIndex = 9;
    float m_z = 2.0f;
    bool m_fitMode = false;
    bool m_changed = false;
    bool m_transmitting = false;
    bool m_twoChannel = false;

    // Selection in view coordinates.
    QRect m_selection;
    bool m_selecting = false;
    bool m_hasSelection = false;
    QPoint m_selectStart;
    bool m_rightMoved = false;
    // Lens and repair.
    bool m_lens = false;
    QPoint m_repairStart;
    bool m_repairing = false;

    std::atomic<bool> m_saveRunning{false};
    std::atomic<bool> m_printRunning{false};
    std::jthread m_saveThread;
    std::jthread m_printThread;

    QWidget* m_toolBar = nullptr;
    QScrollArea* m_scroll = nullptr;
    FaxBildImage* m_image = nullptr;
    QComboBox* m_zoom = nullptr;
    QToolButton* m_printButton = nullptr;
    QToolButton* m_rightLeft = nullptr;
    QToolButton* m_bottomTop = nullptr;
    QToolButton* m_flip = nullptr;
    QToolButton* m_flipLeft = nullptr;
    QToolButton* m_crop = nullptr;
    QToolButton* m_histo = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_save = nullptr;
    QToolButton* m_roll = nullptr;
    QToolButton* m_repair = nullptr;
    QToolButton* m_lupe = nullptr;
    QToolButton* m_dreiD = nullptr;
    QToolButton* m_merge = nullptr;
    QToolButton* m_copy = nullptr;
    QToolButton* m_tx = nullptr;
    QToolButton* m_txAbort = nullptr;
    QWidget* m_txPanel = nullptr;
    QProgressBar* m_txGauge = nullptr;
    QLabel* m_txStatus = nullptr;
    QMenu* m_paletteMenu = nullptr;
    QPointer<QWidget> m_paletteWindow;
};

} // namespace tellur::ui
