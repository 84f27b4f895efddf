// TWaterfall: the receive audio from 0 to 3 kHz over time, the newest row at the top, with the
// mode's tones marked on its scale. A click chooses a frequency: the RTTY window tunes its
// decoder's centre there; the picture windows show how far it lies from their centre. It reads
// the soundcard's audio tap on its own timer; GUI thread. The receive window that opens it owns it.
#pragma once

#include "ui/myform.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <QPointer>

#include <cstdint>

class QLabel;
class QTimer;

namespace tellur::signal {
class AudioTap;
class SoundcardDemodulator;
} // namespace tellur::signal

namespace tellur::ui {

struct WaterfallMark {
    int hz = 0;
    QString label;
    QColor colour;
};

class TWaterfall : public TMyform {
    Q_OBJECT
public:
    static constexpr int kWidth = 600; // 5 Hz a pixel
    static constexpr int kRows = 180;  // about 18 s at ten rows a second
    static constexpr int kScaleHeight = 30;
    static constexpr double kMaxHz = 3000.0;

    explicit TWaterfall(const signal::AudioTap& tap, QWidget* parent = nullptr);

    // The mode's tones on the scale.
    void setMarks(const QList<WaterfallMark>& marks);
    // Picture modes: a click shows its offset from the nearest mark instead of tuning anything.
    void setShowOffsets(bool on) { m_showOffsets = on; }
    // The readout under the picture ("Centre 1660 Hz", "Offset: +300 Hz").
    void setReadout(const QString& text);

    // One row from the newest audio, when any came since the last (the timer's work).
    void refresh();

    static int xOfHz(double hz);
    static int hzOfX(int x);
    // Where the picture's area begins inside the window.
    QPoint pictureOrigin() const { return {0, kScaleHeight}; }
    const QImage& picture() const { return m_rows; }
    const QList<WaterfallMark>& marks() const { return m_marks; }
    QLabel* readout() const { return m_readout; }

Q_SIGNALS:
    // A click at this frequency (after the readout shows it).
    void frequencyChosen(int hz);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    const signal::AudioTap& m_tap;
    QImage m_rows;
    QList<WaterfallMark> m_marks;
    bool m_showOffsets = false;
    QLabel* m_readout;
    QTimer* m_timer;
    std::int64_t m_lastCount = -1;
};

// The tones of the picture routine the demodulator has selected, about its centre: FM FAX black
// and white, the AM carrier, SSTV sync, black and white.
QList<WaterfallMark> pictureToneMarks(const signal::SoundcardDemodulator& demod);

// The FAX and SSTV windows' Waterfall button: opens the waterfall with their tones, a click
// showing its offset, or closes it.
void togglePictureWaterfall(QPointer<TWaterfall>& waterfall, bool on, const signal::SoundcardDemodulator& demod,
                            QWidget* owner);

} // namespace tellur::ui
