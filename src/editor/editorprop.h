// One complete set of editor settings without text, kept in one place (the main
// window's prpEditor), filled from the settings store and handed to every editor.
// For now it holds what the settings pass needs: the reserved words and the font.
#pragma once

#include "platform/rtl/colors.h"
#include "platform/rtl/stringlist.h"

#include <QFont>
#include <QObject>

class TEditorProp : public QObject
{
    Q_OBJECT

public:
    explicit TEditorProp(QObject *parent = nullptr);

    // Sorted, duplicates ignored; setting copies the words.
    const TStringList &ReserveWordList() const { return m_reserveWordList; }
    void SetReserveWordList(const QStringList &words);

    const QFont &Font() const { return m_font; }
    void SetFont(const QFont &font) { m_font = font; }
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor color) { m_fontColor = color; }

private:
    TStringList m_reserveWordList;
    QFont m_font;
    TColor m_fontColor = clWindowText;
};
