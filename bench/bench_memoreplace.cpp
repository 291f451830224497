// Replace All in the SQL memo on a long text: every line holds one hit, and
// the text of 4 N lines is replaced against the text of N lines (best of
// three each). Work that grows with the text gives a ratio near 4; a ratio
// near 16 means each replacement walks the text before it again. Runs
// offscreen.
//   bench_memoreplace [lines]   (N, default 20000)
#include "controls/kxmemo.h"
#include "support/twinpresenter.h"
#include "support/twinmodal.h"
#include "editor/replacedialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <algorithm>
#include <cstdio>

namespace {

QString sampleText(int lines)
{
    QString text;
    for (int i = 0; i < lines; ++i)
        text += QStringLiteral("select %1 as 番号,\t'日本語テキスト%1' as 値 -- コメント\r\n").arg(i);
    return text;
}

// Milliseconds of one Replace All of テキスト by 文 over the text, best of three.
double replaceAllMs(int lines)
{
    const QString text = sampleText(lines);
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        TkxMemo memo;
        memo.resize(800, 600);
        memo.Lines()->SetText(text);
        kxtest::SetDialogAnswer<TfrmEditReplace>([](TfrmEditReplace &d) {
            d.findChild<QComboBox *>(QStringLiteral("cmbSearch"))->setEditText(QStringLiteral("テキスト"));
            d.findChild<QComboBox *>(QStringLiteral("cmbReplace"))->setEditText(QStringLiteral("文"));
            for (QCheckBox *box : d.findChildren<QCheckBox *>())
                box->setChecked(false);
            d.findChild<QPushButton *>(QStringLiteral("btnAllReplace"))->click();
            return d.result();
        });
        QElapsedTimer timer;
        timer.start();
        memo.ShowReplaceDialog();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        SetModalRunner({});
        if (memo.Lines()->Text().count(QStringLiteral("文")) != lines) {
            std::fprintf(stderr, "Replace All missed hits\n");
            std::exit(1);
        }
        best = round == 0 ? ms : std::min(best, ms);
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TkxScriptedPresenter presenter;
    TkxPresenterScope scope(&presenter);
    const int lines = argc > 1 ? std::max(1, atoi(argv[1])) : 20000;
    const double small = replaceAllMs(lines);
    const double large = replaceAllMs(4 * lines);
    std::printf("Replace All, %d lines: %.0f ms\n", lines, small);
    std::printf("Replace All, %d lines: %.0f ms\n", 4 * lines, large);
    std::printf("ratio (4x the lines): %.1f (linear 4, quadratic 16)\n", large / small);
    return 0;
}
