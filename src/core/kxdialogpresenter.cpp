#include "core/kxdialogpresenter.h"
#include "core/kxwidgetpresenter.h"

namespace kxdialogpresenter {

TkxDialogPresenter *installed = nullptr;

TkxDialogPresenter &widgetPresenter()
{
    static TkxWidgetPresenter presenter;
    return presenter;
}

} // namespace kxdialogpresenter

TkxDialogPresenter &DialogPresenter()
{
    if (kxdialogpresenter::installed)
        return *kxdialogpresenter::installed;
    return kxdialogpresenter::widgetPresenter();
}

TkxDialogPresenter *SetDialogPresenter(TkxDialogPresenter *presenter)
{
    TkxDialogPresenter *previous = kxdialogpresenter::installed;
    kxdialogpresenter::installed = presenter;
    return previous;
}

void TkxScriptedPresenter::answer(int buttonResult, const QList<bool> &checkStates)
{
    m_messageAnswers.append({buttonResult, checkStates});
}

void TkxScriptedPresenter::answerInput(const InputAnswer &answer)
{
    m_inputAnswers.append(answer);
}

int TkxScriptedPresenter::showMessage(TkxMessageRequest &request)
{
    messages.append(request); // as shown, before the answer changes it
    int result = request.defaultButton;
    if (!m_messageAnswers.isEmpty()) {
        const MessageAnswer a = m_messageAnswers.takeFirst();
        result = a.result;
        for (qsizetype i = 0; i < a.checkStates.size() && i < request.checkStates.size(); ++i)
            request.checkStates[i] = a.checkStates[i];
    }
    return result;
}

bool TkxScriptedPresenter::inputQuery(TkxInputRequest &request)
{
    inputs.append(request);
    if (m_inputAnswers.isEmpty())
        return false;
    const InputAnswer a = m_inputAnswers.takeFirst();
    if (a.ok) {
        request.value = a.value;
        for (qsizetype i = 0; i < a.checkStates.size() && i < request.checkStates.size(); ++i)
            request.checkStates[i] = a.checkStates[i];
    }
    return a.ok;
}

void TkxScriptedPresenter::answerFile(const QString &fileName, int filterIndex)
{
    m_fileAnswers.append({fileName, filterIndex});
}

bool TkxScriptedPresenter::fileDialog(TkxFileRequest &request)
{
    files.append(request);
    if (m_fileAnswers.isEmpty())
        return false;
    const auto [fileName, filterIndex] = m_fileAnswers.takeFirst();
    if (fileName.isEmpty())
        return false;
    request.fileName = fileName;
    request.fileNames = request.multiple ? fileName.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{fileName};
    if (!request.fileNames.isEmpty())
        request.fileName = request.fileNames.constFirst();
    if (filterIndex > 0)
        request.filterIndex = filterIndex;
    return true;
}

bool PromptForFile(TkxFileRequest &request)
{
    return DialogPresenter().fileDialog(request);
}
