// The editor control on a large SQL text (2 million lines) with word wrap on,
// in one run: opening the text in the control and painting the first page (best
// of three, as the model)
// against loading the text model alone; repainting after one character typed
// near the end (on the full text and on a text a tenth as long); and switching
// word wrap off and on again. Runs offscreen.
#include "editor/editorcontrol.h"
#include "editor/editorutils.h"
#include "benchsqltext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

namespace {

class Viewer : public IEditorScreenClient
{
public:
    explicit Viewer(TEditorScreenStrings *l, THighlighter *h) : list(l), highlighter(h) { list->AddClient(this); }
    int ClientRow() const override { return 0; }
    void SetClientRow(int) override {}
    int ClientCol() const override { return 0; }
    void SetClientCol(int) override {}
    int ScreenHeight() const override { return 600; }
    int RowHeight() const override { return 16; }
    THighlighter *ActiveHighlighter() const override { return highlighter; }
    void SetRowColFromCharIndex(int, int) override {}
    TEditorScreenStrings *list;
    THighlighter *highlighter;
};

void sqlView(TEditorViewInfo *v)
{
    v->SetCommenter(QStringLiteral("--"));
    v->SetQuotation(QStringLiteral("'"));
    v->SetDoubleQuotation(QStringLiteral("'"));
    v->Brackets()->AddBracket(QStringLiteral("/*"), QStringLiteral("*/"));
    v->Colors()->Comment()->SetColor(clGreen);
    v->Colors()->Str()->SetColor(clMaroon);
}

double ms(QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

double typingRepaint(TEditor &e)
{
    const int row = e.ListCount() - 5;
    e.SetTopRow(std::max(0, row - 20));
    e.viewport()->grab();
    std::vector<double> times;
    for (int i = 0; i < 101; ++i) {
        e.SetRowCol(row, 3);
        QElapsedTimer t;
        t.start();
        e.SetSelText(QStringLiteral("x"));
        e.viewport()->grab();
        times.push_back(ms(t));
        e.Undo();
        e.viewport()->grab();
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    EditorInitialize();
    const QString big = sqlText(2000000, true);
    const QString small = sqlText(200000, true);

    // The model alone (no wrap): the baseline.
    auto view = TEditorViewInfo::New();
    sqlView(view.get());
    double model = 1e9;
    for (int i = 0; i < 3; ++i) {
        TEditorScreenStrings *list = TEditorScreenStrings::New();
        Viewer v(list, view->EditorHighlighter());
        TEditorStrings lines(&v, list);
        QElapsedTimer t;
        t.start();
        lines.SetText(big);
        model = std::min(model, ms(t));
        list->RemoveClient(&v);
    }
    double modelWrapped = 1e9;
    for (int i = 0; i < 3; ++i) {
        TEditorScreenStrings *list = TEditorScreenStrings::New();
        Viewer v(list, view->EditorHighlighter());
        list->SetWordWrap(true);
        TEditorStrings lines(&v, list);
        QElapsedTimer t;
        t.start();
        lines.SetText(big);
        modelWrapped = std::min(modelWrapped, ms(t));
        list->RemoveClient(&v);
    }

    // The control, best of three like the model: a new control each time.
    auto openControl = [&big](TEditor &e, double &best) {
        e.resize(900, 700);
        sqlView(e.View());
        e.Leftbar()->SetVisible(true);
        e.Ruler()->SetVisible(true);
        e.SetWordWrap(true);
        e.show();
        QElapsedTimer t;
        t.start();
        e.Lines()->SetText(big);
        e.viewport()->grab();
        best = std::min(best, ms(t));
    };
    double open = 1e9;
    for (int i = 0; i < 2; ++i) {
        TEditor first;
        openControl(first, open);
    }
    TEditor e;
    openControl(e, open);
    QElapsedTimer t;
    std::printf("rows with word wrap at 80: %d (lines 2000000)\n", e.ListCount());
    std::printf("model alone: %.0f ms (with wrap %.0f ms); control with wrap, first page painted: %.0f ms; "
                "ratio %.2f to the model (limit 1.5), %.2f to the wrapped model\n",
                model, modelWrapped, open, open / model, open / modelWrapped);

    const double typed = typingRepaint(e);
    TEditor s;
    s.resize(900, 700);
    sqlView(s.View());
    s.SetWordWrap(true);
    s.show();
    s.Lines()->SetText(small);
    const double typedSmall = typingRepaint(s);
    std::printf("typed character near the end, change and repaint, median: %.2f ms (200k lines %.2f ms; limit 16)\n",
                typed, typedSmall);

    t.start();
    e.SetWordWrap(false);
    e.viewport()->grab();
    const double off = ms(t);
    t.restart();
    e.SetWordWrap(true);
    e.viewport()->grab();
    const double on = ms(t);
    std::printf("word wrap off: %.0f ms, on again: %.0f ms (limit 2000 each)\n", off, on);
    EditorFinalize();
    return 0;
}
