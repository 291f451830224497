// Modal dialogs of our own forms run through one replaceable runner, so tests
// can drive a dialog (fill its controls, press its buttons) instead of a
// person, and no test waits in a real modal loop.
#pragma once

#include <functional>

class QDialog;

// Receives the dialog ready to show and returns its result code.
using TkxModalRunner = std::function<int(QDialog &dialog)>;

// Shows the dialog modally (dialog.exec()) or hands it to the installed runner.
int ExecModal(QDialog &dialog);
// Installs a runner (an empty one restores exec) and returns the one before.
TkxModalRunner SetModalRunner(TkxModalRunner runner);

// Installs a runner for as long as the object lives.
class TkxModalRunnerScope
{
public:
    explicit TkxModalRunnerScope(TkxModalRunner runner) : m_previous(SetModalRunner(std::move(runner))) {}
    ~TkxModalRunnerScope() { SetModalRunner(std::move(m_previous)); }
    TkxModalRunnerScope(const TkxModalRunnerScope &) = delete;
    TkxModalRunnerScope &operator=(const TkxModalRunnerScope &) = delete;

private:
    TkxModalRunner m_previous;
};
