// Linked into every test program of a folder above the core library: the
// presenter beneath every presenter a test installs. A message, question,
// input prompt or file dialog that no test installed a presenter for would
// wait in a real modal loop that nobody answers, until the suite's time
// limit; here it fails the running test at once, says what was asked, and
// is answered as a person pressing its default (a prompt or file dialog
// cancelled) so that the test goes on to its end.
#include "core/kxdialogpresenter.h"

#include <QtTest>

namespace {

class TUnansweredPresenter : public TkxDialogPresenter
{
public:
    int showMessage(TkxMessageRequest &request) override
    {
        unanswered(QStringLiteral("a message"), request.text);
        return request.defaultButton;
    }
    bool inputQuery(TkxInputRequest &request) override
    {
        unanswered(QStringLiteral("an input prompt"), request.prompt);
        return false;
    }
    bool fileDialog(TkxFileRequest &request) override
    {
        unanswered(QStringLiteral("a file dialog"), request.title);
        return false;
    }

private:
    static void unanswered(const QString &what, const QString &text)
    {
        const QByteArray said = QStringLiteral("%1 with no presenter installed to answer it: \"%2\"")
                                    .arg(what, text)
                                    .toUtf8();
        if (QTest::currentTestFunction())
            QTest::qFail(said.constData(), __FILE__, __LINE__);
        else
            qWarning("%s", said.constData());
    }
};

// Never destroyed: a message asked among the exit handlers still finds it.
const bool installed = (SetDialogPresenter(new TUnansweredPresenter), true);

} // namespace
