// List box whose select-all selects every item of a multi-select list, so
// that the program-wide select-all command reaches list boxes too.
#pragma once

#include <QListWidget>

class TkxListBox : public QListWidget
{
    Q_OBJECT

public:
    explicit TkxListBox(QWidget *AOwner = nullptr);

    // Multi-select lists get every item selected; single-select lists keep
    // their selection.
    void selectAll() override;
};
