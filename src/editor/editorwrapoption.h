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

    bool FollowRetMark() const { return m_followRetMark; }
    void SetFollowRetMark(bool v) { set(m_followRetMark, v); }
    bool FollowPunctuation() const { return m_followPunctuation; }
    void SetFollowPunctuation(bool v) { set(m_followPunctuation, v); }
    QString FollowStr() const { return m_followStr; }
    void SetFollowStr(const QString &v) { set(m_followStr, v); }
    bool Leading() const { return m_leading; }
    void SetLeading(bool v) { set(m_leading, v); }
    QString LeadStr() const { return m_leadStr; }
    void SetLeadStr(const QString &v) { set(m_leadStr, v); }
    QString PunctuationStr() const { return m_punctuationStr; }
    void SetPunctuationStr(const QString &v) { set(m_punctuationStr, v); }
    bool WordBreak() const { return m_wordBreak; }
    void SetWordBreak(bool v) { set(m_wordBreak, v); }
    int WrapByte() const { return m_wrapByte; }
    // Clamped to 20..250 cells.
    void SetWrapByte(int v) { set(m_wrapByte, qBound(20, v, 250)); }

private:
    template <class T>
    void set(T &field, const T &v)
    {
        if (field != v) {
            field = v;
            Changed();
        }
    }

    bool m_followRetMark = false;
    bool m_followPunctuation = false;
    QString m_followStr = QStringLiteral("、。，．・？！゛゜ヽヾゝゞ々ー）］｝」』!),.:;?]}｡｣､･ｰﾞﾟ");
    bool m_leading = false;
    QString m_leadStr = QStringLiteral("（［｛「『([{｢");
    QString m_punctuationStr = QStringLiteral("、。，．,.｡､");
    bool m_wordBreak = false;
    int m_wrapByte = 80;
};
