// The editor's text model on a large SQL text (about 100 MB, 2 million lines),
// in one run: loading it into the screen-row list against splitting the same
// text into a QStringList, and typing one character near the end plus its undo
// on the full text against a text a tenth as long (a flat figure means the cost
// does not grow with the text). Also counts the rows whose scanner state an
// edit stores again.
#include "editor/editorhighlighter.h"
#include "editor/editorscreenstrings.h"
#include "benchsqltext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

namespace {

class Viewer : public IEditorScreenClient
{
public:
    explicit Viewer(TEditorScreenStrings *l, THighlighter *h) : list(l), highlighter(h) { list->AddClient(this); }
    int ClientRow() const override { return row; }
    void SetClientRow(int r) override { row = r; }
    int ClientCol() const override { return col; }
    void SetClientCol(int c) override { col = c; }
    int ClientTopRow() const override { return top; }
    void InvalidateRowText(int) override { ++invalidated; }
    int ScreenHeight() const override { return 800; }
    int RowHeight() const override { return 16; }
    THighlighter *ActiveHighlighter() const override { return highlighter; }
    void SetRowColFromCharIndex(int r, int c) override { row = r; col = c; }

    TEditorScreenStrings *list;
    THighlighter *highlighter;
    int row = 0, col = 0, top = 0, invalidated = 0;
};

template <class F>
double medianMs(int runs, F f)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

struct EditFigures
{
    double editUs;
    double undoUs;
    int rowsStored;
};

EditFigures typeNearEnd(TEditorScreenStrings *list, Viewer &viewer)
{
    const int row = list->Count() - 10;
    viewer.top = row - 40;
    list->ScanRows(viewer.top, false);  // the last page drawn once, as a window would
    std::vector<double> edit, undo;
    int stored = 0;
    for (int i = 0; i < 201; ++i) {
        const QString line = list->RowText(row);
        QString changed = line;
        changed.insert(3, QLatin1Char('x'));
        changed += QLatin1String("\r\n");
        viewer.invalidated = 0;
        QElapsedTimer t;
        t.start();
        list->UpdateRows(row, 1, changed);
        edit.push_back(double(t.nsecsElapsed()) / 1e3);
        stored = std::max(stored, viewer.invalidated);
        t.restart();
        list->Undo();
        undo.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    std::sort(edit.begin(), edit.end());
    std::sort(undo.begin(), undo.end());
    return {edit[edit.size() / 2], undo[undo.size() / 2], stored};
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<TEditorHighlighter> h(THighlighter::New<TEditorHighlighter>());
    h->SetCommenter(QStringLiteral("--"));
    h->SetQuotation(QStringLiteral("'"));
    h->SetDoubleQuotation(QStringLiteral("'"));
    h->Brackets()->AddBracket(QStringLiteral("/*"), QStringLiteral("*/"));

    const QString big = sqlText(2000000, false);
    const QString small = sqlText(200000, false);
    std::printf("text: %.1f MB (UTF-8 size), %d lines\n", double(big.toUtf8().size()) / 1e6, 2000000);

    const double split = medianMs(3, [&] {
        QStringList l = big.split(QLatin1String("\r\n"));
        Q_UNUSED(l);
    });
    TEditorScreenStrings *list = TEditorScreenStrings::New();
    Viewer viewer(list, h.get());
    TEditorStrings lines(&viewer, list);
    const double load = medianMs(3, [&] { lines.SetText(big); });
    std::printf("split into QStringList: %.0f ms; load into the screen-row list: %.0f ms; ratio %.2f (limit 3)\n",
                split, load, load / split);

    const EditFigures bigEdit = typeNearEnd(list, viewer);

    TEditorScreenStrings *smallList = TEditorScreenStrings::New();
    Viewer smallViewer(smallList, h.get());
    TEditorStrings smallLines(&smallViewer, smallList);
    smallLines.SetText(small);
    const EditFigures smallEdit = typeNearEnd(smallList, smallViewer);

    std::printf("one character near the end, median: %.1f us (200k lines: %.1f us, growth %.2f)\n",
                bigEdit.editUs, smallEdit.editUs, bigEdit.editUs / smallEdit.editUs);
    std::printf("its undo, median: %.1f us (200k lines: %.1f us, growth %.2f)\n", bigEdit.undoUs,
                smallEdit.undoUs, bigEdit.undoUs / smallEdit.undoUs);
    std::printf("rows whose scanner state was stored again per edit: %d\n", bigEdit.rowsStored);

    // An edit that opens a comment pair changes every state below it: the rescan
    // stops after two screens and leaves the rest to be computed when drawn.
    viewer.invalidated = 0;
    const double open = medianMs(1, [&] { list->UpdateRows(100, 1, QStringLiteral("/* opened\r\n")); });
    std::printf("opening a comment pair at line 100: %.2f ms, %d rows stored (two screens = %d)\n", open,
                viewer.invalidated, 2 * 800 / 16);
    smallList->RemoveClient(&smallViewer);
    list->RemoveClient(&viewer);
    return 0;
}
