// The question boxes offer the buttons their texts name, carry the icon asked for, and answer
// true only through their first button, not when closed as the session end closes them.
#include "ui/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace tellur::ui::test {
namespace {

// One parameter set: the buttons and icon that are asked for, the two standard buttons the box
// must show for them, and the QMessageBox icon expected on screen.
struct QuestionCase {
    Answers answers;
    QuestionIcon icon;
    QMessageBox::StandardButton yes, no;
    QMessageBox::Icon shown;
};

// Parameterised over the QuestionCase values listed at the end of the file.
class QuestionBoxTest : public ::testing::TestWithParam<QuestionCase> {};

TEST_P(QuestionBoxTest, OffersItsTwoButtonsAndTheSaferOneByDefault)
{
    const QuestionCase& c = GetParam();
    auto box = questionBox(nullptr, "Confirm", "Really?", c.answers, c.icon);
    // Exactly the two buttons named by the Answers value, and no others.
    EXPECT_EQ(box->standardButtons(), c.yes | c.no);
    EXPECT_EQ(box->icon(), c.shown);
    // The declining button is both the default and the escape button, so Enter and Esc both
    // decline.
    EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(c.no));
    EXPECT_EQ(box->escapeButton(), box->button(c.no));
}

// The real question, answered by whatever happens to the box once it is open.
bool answer(const QuestionCase& c, const std::function<void(QMessageBox&)>& act)
{
    // A zero-delay timer fires only once an event loop runs, which here is the loop of the box
    // that question() opens. The lambda captures by reference, which works because question()
    // blocks until the box is done.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            act(*box);
    });
    Dialogs dialogs;
    // Goes through the real Dialogs, so the box is built and executed just as the program would do
    // it.
    return dialogs.question(nullptr, "Confirm", "Really?", c.answers, c.icon);
}

TEST_P(QuestionBoxTest, OnlyTheFirstButtonAnswersYes)
{
    const QuestionCase& c = GetParam();
    EXPECT_TRUE(answer(c, [&](QMessageBox& b) { b.button(c.yes)->click(); }));
    EXPECT_FALSE(answer(c, [&](QMessageBox& b) { b.button(c.no)->click(); }));
    // Closing the box as the session end does gives false, like the declining button.
    EXPECT_FALSE(answer(c, [](QMessageBox&) { closeModalWindows(); }));
}

// Six pairings of button set and icon. The first button is Yes or Ok, and the second No, Abort or
// Cancel.
INSTANTIATE_TEST_SUITE_P(Questions, QuestionBoxTest,
                         ::testing::Values(QuestionCase{Answers::YesNo, QuestionIcon::Question, QMessageBox::Yes,
                                                        QMessageBox::No, QMessageBox::Question},
                                           QuestionCase{Answers::YesNo, QuestionIcon::Warning, QMessageBox::Yes,
                                                        QMessageBox::No, QMessageBox::Warning},
                                           QuestionCase{Answers::YesAbort, QuestionIcon::Warning, QMessageBox::Yes,
                                                        QMessageBox::Abort, QMessageBox::Warning},
                                           QuestionCase{Answers::YesAbort, QuestionIcon::Question, QMessageBox::Yes,
                                                        QMessageBox::Abort, QMessageBox::Question},
                                           QuestionCase{Answers::OkCancel, QuestionIcon::Question, QMessageBox::Ok,
                                                        QMessageBox::Cancel, QMessageBox::Question},
                                           QuestionCase{Answers::OkAbort, QuestionIcon::Question, QMessageBox::Ok,
                                                        QMessageBox::Abort, QMessageBox::Question}));

} // namespace
} // namespace tellur::ui::test
