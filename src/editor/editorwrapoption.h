// Word-wrap settings of a screen-row list: the wrap width in cells and the
// Japanese line-break rules (characters that may not begin or end a row,
// hanging punctuation, word breaks).
#pragma once

#include "editorclasses.h"

class TEditorWrapOption : public TNotifyPersistent
{
public:
    QString ClassName() const override { return QStringLiteral("TEditorWrapOption"); }
    void Assign(const TPersistent &source) override;

    bool FollowRetMark() const { return m_settings.followRetMark; }
    void SetFollowRetMark(bool v) { set(m_settings.followRetMark, v); }
    bool FollowPunctuation() const { return m_settings.followPunctuation; }
    void SetFollowPunctuation(bool v) { set(m_settings.followPunctuation, v); }
    QString FollowStr() const { return m_settings.followStr; }
    void SetFollowStr(const QString &v) { set(m_settings.followStr, v); }
    bool Leading() const { return m_settings.leading; }
    void SetLeading(bool v) { set(m_settings.leading, v); }
    QString LeadStr() const { return m_settings.leadStr; }
    void SetLeadStr(const QString &v) { set(m_settings.leadStr, v); }
    QString PunctuationStr() const { return m_settings.punctuationStr; }
    void SetPunctuationStr(const QString &v) { set(m_settings.punctuationStr, v); }
    bool WordBreak() const { return m_settings.wordBreak; }
    void SetWordBreak(bool v) { set(m_settings.wordBreak, v); }
    int WrapByte() const { return m_settings.wrapByte; }
    // Clamped to 20..250 cells.
    void SetWrapByte(int v) { set(m_settings.wrapByte, qBound(20, v, 250)); }

private:
    template <class T>
    void set(T &field, const T &v)
    {
        if (field != v) {
            field = v;
            Changed();
        }
    }

    // Every setting in one record, so that Assign copies them all at once.
    struct Settings
    {
        bool followRetMark = false;
        bool followPunctuation = false;
        QString followStr = QStringLiteral("、。，．・？！゛゜ヽヾゝゞ々ー）］｝」』!),.:;?]}｡｣､･ｰﾞﾟ");
        bool leading = false;
        QString leadStr = QStringLiteral("（［｛「『([{｢");
        QString punctuationStr = QStringLiteral("、。，．,.｡､");
        bool wordBreak = false;
        int wrapByte = 80;
    };
    Settings m_settings;
};
