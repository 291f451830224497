// The find and replace commands of the SQL memo.
#include "controls/kxmemo.h"

#include "core/messagedialogs.h"
#include "editor/replacedialog.h"
#include "editor/searchdialog.h"

#include <QApplication>

namespace kxmemosearch_cpp {

// The caret column that puts the caret at the end of the last row.
constexpr int MaxCaretCol = 99999;

} // namespace kxmemosearch_cpp

using namespace kxmemosearch_cpp;

void TkxMemo::notFound() const
{
    if (!NotFindMsg)
        return;
    AppMessageBox(QStringLiteral("検索文字列  「") + SearchValue + QStringLiteral("」") + QStringLiteral("\r\n")
                      + QStringLiteral("は見つかりませんでした。"),
                  MB_OK);
}

void TkxMemo::placeForRestart(bool down)
{
    if (down) {
        SetRowCol(0, 0);
        SearchOptions |= sfrDown;
    } else {
        SetRowCol(Lines()->Count(), MaxCaretCol);
        SearchOptions &= TSearchOptions(~sfrDown);
    }
    CleanSelection();
}

bool TkxMemo::probe(bool down) const
{
    // A hidden memo of the same owner with the same text and search state
    // answers whether the text occurs anywhere, without touching this one.
    TkxMemo temp(parentWidget());
    temp.hide();
    temp.Lines()->SetTextStr(Lines()->GetTextStr());
    temp.SearchValue = SearchValue;
    temp.SearchOptions = SearchOptions;
    temp.NotFindMsg = NotFindMsg;
    temp.Research = Research;
    temp.placeForRestart(down);
    return temp.Search(temp.SearchValue, temp.SearchOptions);
}

bool TkxMemo::restart(bool down)
{
    placeForRestart(down);
    return Search(SearchValue, SearchOptions);
}

void TkxMemo::ClearSearch(bool i_bSearchValCrear)
{
    SetHitText(QString());
    SetHitSelLength(0);
    CleanSelection();
    if (i_bSearchValCrear)
        SearchValue.clear();
}

void TkxMemo::ShowSearchDialog()
{
    const bool hadSelection = Selected();
    const int selStart = SelStart();
    const QString before = SearchValue;
    if (hadSelection)
        SearchValue = SelText();
    QString text = SearchValue;
    TSearchOptions options = SearchOptions;
    bool notFindMsg = NotFindMsg;
    bool research = Research;
    if (!TfrmEditSearch::Execute(text, options, notFindMsg, research)) {
        SearchValue = before;
        return;
    }
    SearchValue = text;
    NotFindMsg = notFindMsg;
    Research = research;

    ClearSearch(false);
    if (!(options & (sfrMatchCase | sfrWholeWord)))
        SetHitText(SearchValue);
    // Dropping the selection left the caret at its start, so a downward search
    // for the text that was searched before finds the selection itself first:
    // step on to the occurrence after it. Only then, so that no occurrence is
    // skipped when the selection was not a match (e.g. part of a longer word).
    bool hit = Search(SearchValue, options);
    if (hit && hadSelection && (options & sfrDown) && SearchValue == before && SelStart() == selStart)
        hit = Search(SearchValue, options);
    SearchOptions = options;
    if (hit)
        return;
    const bool down = options & sfrDown;
    if (!Research || !probe(down)) {
        notFound();
        return;
    }
    restart(down);
}

quint16 TkxMemo::NextSearch()
{
    return searchAgain(true);
}

quint16 TkxMemo::PrevSearch()
{
    return searchAgain(false);
}

quint16 TkxMemo::searchAgain(bool down)
{
    if (down)
        SearchOptions |= sfrDown;
    else
        SearchOptions &= TSearchOptions(~sfrDown);
    if (Search(SearchValue, SearchOptions))
        return 6;
    if (SearchValue.isEmpty())
        return 7;
    if (!Research || !probe(down)) {
        notFound();
        return 7;
    }
    placeForRestart(down);
    return searchAgain(down);
}

void TkxMemo::replaceStep()
{
    if (HitStyle() != hsSelect)
        HitToSelected();
    // The replacement begins where the hit began. That place is counted from
    // the first row of the hit's line, which the replacement leaves where it
    // is, not from the start of the text: Replace All over a long text would
    // otherwise count the whole text again at every hit.
    int row = Row();
    int offset = 0;
    if (SelectedData()) {
        row = SelStrPosition().Sr;
        offset = SelStrPosition().Sc;
    } else {
        offset = RowColToChar(row, Col());
    }
    int lineStart = row;
    while (lineStart > 0 && ListRow(lineStart - 1) == raWrapped)
        --lineStart;
    offset += CharOffsetBetween(lineStart, row, 0);
    SetSelText(ReplaceValue);
    CleanSelection();
    SetRowColFromCharIndex(lineStart, offset);
    if (!Selected())
        SetSelLength(int(ReplaceValue.size()));
}

void TkxMemo::ShowReplaceDialog()
{
    struct CursorBack
    {
        ~CursorBack()
        {
            while (QApplication::overrideCursor())
                QApplication::restoreOverrideCursor();
        }
    } cursorBack;

    SearchOptions = sfrDown;
    ReplaceValue.clear();
    bool firstStep = true;
    const QString before = SearchValue;
    if (Selected())
        SearchValue = SelText();

    for (;;) {
        const bool silent =
            (SearchOptions & sfrReplaceAll) || ((SearchOptions & sfrReplace) && !(SearchOptions & sfrReplaceConfirm));
        if (!silent) {
            QString search = SearchValue;
            QString replace = ReplaceValue;
            TSearchOptions options = SearchOptions;
            bool notFindMsg = NotFindMsg;
            bool research = Research;
            if (!TfrmEditReplace::Execute(search, replace, options, notFindMsg, research)) {
                if (firstStep)
                    SearchValue = before;
                return;
            }
            SearchValue = search;
            ReplaceValue = replace;
            SearchOptions = options;
            NotFindMsg = notFindMsg;
            Research = research;
        }
        SetHitText((SearchOptions & (sfrMatchCase | sfrWholeWord)) ? QString() : SearchValue);

        if (SearchOptions & sfrReplaceAll) {
            BeginUpdate();
            SetRowCol(0, 0);
            CleanSelection();
            int count = 0;
            while (Search(SearchValue, SearchOptions)) {
                if (count++ == 0)
                    QApplication::setOverrideCursor(Qt::WaitCursor);
                replaceStep();
            }
            if (count == 0)
                notFound();
            ClearSearch(false);
            EndUpdate();
            return;
        }

        if (SearchOptions & sfrReplace) {
            if (firstStep && !Selected()) {
                if (NextSearch() == 7)
                    return;
                firstStep = false;
                SetSelLength(int(SearchValue.size()));
            }
            replaceStep();
            if (!Search(SearchValue, SearchOptions)) {
                const bool down = SearchOptions & sfrDown;
                if (!Research || !probe(down)) {
                    notFound();
                    return;
                }
                if (!restart(down))
                    return;
            }
            continue;
        }

        // Find upward or downward; the dialog opens again either way.
        const quint16 found = (SearchOptions & sfrDown) ? NextSearch() : PrevSearch();
        if (found == 6) {
            firstStep = false;
            SetSelLength(int(SearchValue.size()));
        }
    }
}
