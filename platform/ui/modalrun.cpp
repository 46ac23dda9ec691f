/*
 * Keeps one process-wide modal runner and sends every runModal call through it, falling back to
 * QDialog::exec while it is empty.
 */
#include "modalrun.h"

#include <QDialog>

namespace vemo {

namespace {

ModalRunner &runnerInForce()
{
    // Function-local static built on first use; it stays empty until setModalRunner is called.
    static ModalRunner runner;
    return runner;
}

} // namespace

void setModalRunner(ModalRunner runner)
{
    runnerInForce() = std::move(runner);
}

int runModal(QDialog *dialog)
{
    if (!dialog)
        return QDialog::Rejected;
    if (const ModalRunner &runner = runnerInForce())
        return runner(dialog);
    return dialog->exec();
}

} // namespace vemo
