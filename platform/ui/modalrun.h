#pragma once

#include <functional>

class QDialog;

namespace vemo {

// Every modal run of a window goes through this hook, beside the dialogs
// seam: tests replace it to answer a window without a modal loop.
using ModalRunner = std::function<int(QDialog *dialog)>;

// An empty runner restores QDialog::exec.
void setModalRunner(ModalRunner runner);

// Runs the dialog modally through the runner in force; a null dialog is
// rejected.
int runModal(QDialog *dialog);

} // namespace vemo
