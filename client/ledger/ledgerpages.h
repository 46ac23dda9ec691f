#pragma once

// Hooks the ledger pages into the main window's page area.
void RegisterLedgerPages();
