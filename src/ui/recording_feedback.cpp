#include "ui/recording_feedback.h"

#include <QBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QWidget>

namespace tellur::ui {

RecordingFeedback::RecordingFeedback(QWidget* statusBar, QBoxLayout* statusRow) : m_label(new QLabel(statusBar))
{
    m_label->setObjectName("RecordingStatus");
    m_label->setFrameShape(QFrame::StyledPanel);
    m_label->setFrameShadow(QFrame::Sunken);
    // A long name must not widen the window: the label takes the room there is, the tooltip says it all.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_label->hide();
    statusRow->addWidget(m_label);
}

void RecordingFeedback::tick(const ReceiveFindings& findings, bool playing, int playbacksStarted)
{
    if (m_first) {
        m_first = false;
        m_last = findings;
        m_playback = playbacksStarted;
    }
    if (findings.pictures > m_last.pictures && !findings.lastPicture.empty())
        saved(QString::fromStdString(findings.lastPicture));
    if (playbacksStarted != m_playback) {
        // A new recording, perhaps over already; what came before this tick is not its own.
        m_playback = playbacksStarted;
        m_atStart = m_last;
        m_playing = true;
        m_ending = false;
    }
    if (m_playing && !playing)
        m_ending = true;
    m_playing = playing;
    // The save of a picture the file's end closed, or one still being received, comes first.
    if (m_ending && !findings.busy) {
        m_ending = false;
        const bool pictures = !findings.text && findings.pictures > m_atStart.pictures;
        show(QString::fromStdString(recordingSummary(m_atStart, findings)),
             pictures ? QDir::toNativeSeparators(QString::fromStdString(findings.lastPicture)) : QString());
    }
    m_last = findings;
}

void RecordingFeedback::saved(const QString& file)
{
    show("Saved: " + QFileInfo(file).fileName(), QDir::toNativeSeparators(file));
}

void RecordingFeedback::show(const QString& text, const QString& tip)
{
    m_label->setText(text);
    m_label->setToolTip(tip.isEmpty() ? text : tip);
    m_label->show();
}

} // namespace tellur::ui
