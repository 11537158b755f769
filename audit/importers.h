// The statement importers: rows of an uploaded register or statement into
// bills, GSTR-2B lines, TDS records and bank lines of the audit store. Each
// reads its rows without any lock and hands back the step that applies them,
// run later with the audit write lock held; that step changes only the store
// in memory, and the caller records the batch, reconciles and writes the
// file.
//
// An importer first reads every row it takes into a record, so a row it
// must refuse (a cell longer than an import takes, an amount too large to
// store, a workbook row without a month) fails the run before anything is
// changed. Then, under the lock, each record is added, or put over the
// stored record it duplicates: a stored record is found through an index on
// the exact parts of its key, the first in store order, with amount
// tolerances tested within the key's records, and records added by earlier
// rows of the same file are found too. Record numbers are drawn row by row,
// also for rows that turn out to be duplicates.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "audit/store.h"
#include "core/error.h"
#include "readers/readers.h"

namespace qmk {

// Applies a read file to the store under the write lock, its records marked
// with `batch`; returns the number of rows taken (added or updated), which
// may be 0.
using ImportApply = std::move_only_function<std::int64_t(AuditManager& audit, std::int64_t batch)>;

Result<ImportApply> prepareManualPurchases(const Rows& rows, std::int64_t unit, std::string_view month);
Result<ImportApply> preparePurchases(const Rows& rows, std::int64_t unit, std::string_view month);
// A GSTR-2B file is the whole of its month: the month then holds what the
// file holds. The rows of one invoice (one a rate) are one line.
Result<ImportApply> prepareGSTR2B(const Rows& rows, std::int64_t unit, std::string_view month);
// The portal's workbook: its B2B, B2BA (amendments replace the invoice they
// amend, in the file and in earlier months) and B2B-CDNR sheets (a credit
// note's amounts count against the supplier); a workbook without them by
// its best sheet.
Result<ImportApply> prepareGSTR2BWorkbook(const Workbook& book, std::int64_t unit, std::string_view month);
Result<ImportApply> prepareTDSDeductions(const Rows& rows, std::int64_t unit, std::string_view month);
// The sectioned workbook offices keep: every sheet, one table under each
// "DETAILS OF TDS ..." title; the month from the sheet's name, the title or
// the deduction date. Fails when no row is taken.
Result<ImportApply> prepareTDSWorkbook(const Workbook& book, std::int64_t unit, std::string_view month);
Result<ImportApply> prepareTDSDeposits(const Rows& rows, std::int64_t unit, std::string_view month);
Result<ImportApply> prepareTDSReceivables(const Rows& rows, std::int64_t unit);
Result<ImportApply> prepareBank(const Rows& rows, std::int64_t account, std::string_view month);

}  // namespace qmk
