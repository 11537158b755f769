// The statement importers: rows of an uploaded register or statement into
// bills, GSTR-2B lines, TDS records and bank lines of the audit store. Each
// runs with the audit write lock held and changes only the store in memory;
// the caller records the batch, reconciles and writes the file.
//
// An importer first reads every row it takes into a record, so a row it
// must refuse (a cell longer than an import takes, an amount too large to
// store, a workbook row without a month) fails the run before anything is
// changed. Then each record is added, or put over the stored record it
// duplicates: a stored record is found through an index on the exact parts
// of its key, the first in store order, with amount tolerances tested
// within the key's records, and records added by earlier rows of the same
// file are found too. Record numbers are drawn row by row, also for rows
// that turn out to be duplicates.
#pragma once

#include <cstdint>
#include <string_view>

#include "audit/store.h"
#include "core/error.h"
#include "readers/readers.h"

namespace qmk {

// Each returns the number of rows taken (added or updated), which may be 0.
Result<std::int64_t> importManualPurchasesLocked(AuditManager& audit, const Rows& rows, std::int64_t unit,
                                                 std::string_view month, std::int64_t batch);
Result<std::int64_t> importPurchasesLocked(AuditManager& audit, const Rows& rows, std::int64_t unit,
                                           std::string_view month, std::int64_t batch);
Result<std::int64_t> importGSTR2BLocked(AuditManager& audit, const Rows& rows, std::int64_t unit,
                                        std::string_view month, std::int64_t batch);
Result<std::int64_t> importTDSDeductionsLocked(AuditManager& audit, const Rows& rows, std::int64_t unit,
                                               std::string_view month, std::int64_t batch);
// The sectioned workbook offices keep: every sheet, one table under each
// "DETAILS OF TDS ..." title; the month from the sheet's name, the title or
// the deduction date. Fails when no row is taken.
Result<std::int64_t> importTDSWorkbookLocked(AuditManager& audit, const Workbook& book, std::int64_t unit,
                                             std::string_view month, std::int64_t batch);
Result<std::int64_t> importTDSDepositsLocked(AuditManager& audit, const Rows& rows, std::int64_t unit,
                                             std::string_view month, std::int64_t batch);
Result<std::int64_t> importTDSReceivableLocked(AuditManager& audit, const Rows& rows, std::int64_t unit,
                                               std::int64_t batch);
Result<std::int64_t> importBankLocked(AuditManager& audit, const Rows& rows, std::int64_t account,
                                      std::string_view month, std::int64_t batch);

}  // namespace qmk
