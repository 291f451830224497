// A pair of arrow buttons that step a number between Min and Max and show it
// in an associated one-line edit; what is typed in the edit is the position.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class TkxUpDown : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int Min READ Min WRITE setMin)
    Q_PROPERTY(int Max READ Max WRITE setMax)
    Q_PROPERTY(int Position READ Position WRITE setPosition)

public:
    explicit TkxUpDown(QWidget *parent = nullptr);

    int Min() const { return FMin; }
    void setMin(int value);
    int Max() const { return FMax; }
    void setMax(int value);
    // The associate's text as a number within Min..Max; the last position
    // when the text is not a number.
    int Position() const;
    void setPosition(int value);

    QLineEdit *Associate() const { return FAssociate; }
    void setAssociate(QLineEdit *edit);

    QToolButton *UpButton() const { return FUp; }
    QToolButton *DownButton() const { return FDown; }

signals:
    // An arrow changed the position.
    void Click();

private:
    void Step(int delta);

    int FMin = 0;
    int FMax = 100;
    mutable int FPosition = 0;
    QLineEdit *FAssociate = nullptr;
    QToolButton *FUp = nullptr;
    QToolButton *FDown = nullptr;
};
