/*
 * Steps a number with two arrow buttons and mirrors it in an optional line edit. Each step first
 * reads the edit through Position, so typed text counts, then writes the clamped result back
 * through setPosition. The stored position serves when there is no edit or its text isn't a
 * number.
 */
#include "kxupdown.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

TkxUpDown::TkxUpDown(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FUp = new QToolButton(this);
    FUp->setArrowType(Qt::UpArrow);
    FDown = new QToolButton(this);
    FDown->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {FUp, FDown}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(16, 11);
        layout->addWidget(b);
    }
    connect(FUp, &QToolButton::clicked, this, [this] { Step(1); });
    connect(FDown, &QToolButton::clicked, this, [this] { Step(-1); });
    setFixedWidth(16);
}

void TkxUpDown::setMin(int value)
{
    FMin = value;
    FPosition = std::max(FPosition, FMin);
}

void TkxUpDown::setMax(int value)
{
    FMax = value;
    FPosition = std::min(FPosition, FMax);
}

int TkxUpDown::Position() const
{
    if (FAssociate) {
        bool ok = false;
        const int typed = FAssociate->text().trimmed().toInt(&ok);
        // The upper bound is kept from falling below FMin, as std::clamp requires. Typing 250 with
        // 0..100 yields 100 and leaves the edit's text alone.
        if (ok)
            FPosition = std::clamp(typed, FMin, std::max(FMin, FMax));
    }
    return FPosition;
}

void TkxUpDown::setPosition(int value)
{
    FPosition = std::clamp(value, FMin, std::max(FMin, FMax));
    if (FAssociate)
        FAssociate->setText(QString::number(FPosition));
}

void TkxUpDown::setAssociate(QLineEdit *edit)
{
    FAssociate = edit;
    if (FAssociate)
        FAssociate->setText(QString::number(FPosition));
}

void TkxUpDown::Step(int delta)
{
    if (FAssociate && !FAssociate->isEnabled())
        return;
    const int before = Position();
    setPosition(before + delta);
    // At a limit nothing changes and Click stays silent: from 100 with Max 100, the step to 101 is
    // clamped back.
    if (Position() != before)
        emit Click();
}
