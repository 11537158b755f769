/* ----------------------------------------------------------------- actions */

function kindOf(b) {
  return b.getAttribute('data-kind') || '';
}

registerActions({
  audExport: function (b) { return auditExport(kindOf(b)); },
  audExportFY: function () { return auditExport('gst-reconciliation', selectedUnitId(), selectedYear()); },
  audTemplate: function (b) { return auditTemplate(kindOf(b)); },
  audImport: function (b) {
    importModal(kindOf(b), b.getAttribute('data-title'), b.getAttribute('data-month') === '1',
      b.getAttribute('data-unit') === '1', b.getAttribute('data-bank') === '1',
      state.page === 'gstreconcile' ? selectedUnitId() : 0);
  },
  audImportUnit: importUnitChanged,
  audImportRun: function (b) { return runAuditImport(kindOf(b), b); },
  audLetterPack: function () { letterPackModal(); },
  audLetterPackRun: function (b) { return runLetterPackImport(b); },
  audGstPack: function () { gstDataPackModal(); },
  audGstPackRun: function (b) { return runGSTDataPackImport(b); },

  audUnitAdd: function () { unitModal(0); },
  audUnitEdit: function (b) { unitModal(idOf(b)); },
  audUnitSave: saveUnit,
  audUnitDelete: function (b) { return auditDelete('gst-units', idOf(b)); },
  audConAdd: function () { contractorModal(0); },
  audConEdit: function (b) { contractorModal(idOf(b)); },
  audConSave: saveContractor,
  audConDelete: function (b) { return auditDelete('contractors', idOf(b)); },
  audFileAdd: function () { fileModal(0); },
  audFileEdit: function (b) { fileModal(idOf(b)); },
  audFileSave: saveDocumentFile,
  audFileDelete: function (b) { return auditDelete('document-files', idOf(b)); },
  audFileOpen: function (b) { letterFileFilter = idOf(b); go('letters'); },
  audFileUnit: function (s) {
    var c = elById('dfContractor');
    if (c) c.innerHTML = contractorOptions(0, s.value);
  },

  audLetterAdd: function () { letterModal(0); },
  audLetterEdit: function (b) { letterModal(idOf(b)); },
  audLetterSave: saveLetter,
  audLetterDelete: function (b) { return auditDelete('letters', idOf(b)); },
  audLetterClear: function () { letterFileFilter = 0; renderPage(); },
  audLetterFile: function (b) {
    var l = byId(auditArr('letters'), idOf(b));
    return openAttachmentFile(l && (kindOf(b) === 'receiving' ? l.receivingAttachment : l.attachment));
  },
  audLetterUnit: function (s) {
    var c = elById('ltContractor'), f = elById('ltFile');
    if (c) c.innerHTML = contractorOptions(0, s.value);
    if (f) f.innerHTML = fileOptions(0, s.value, 0);
  },
  audLetterContractor: function (s) {
    var f = elById('ltFile');
    if (f) f.innerHTML = fileOptions(0, val('ltUnit'), s.value);
  },

  audDedAdd: function () { deductionModal(0); },
  audDedEdit: function (b) { deductionModal(idOf(b)); },
  audDedSave: saveDeduction,
  audDedDelete: function (b) { return auditDelete('tds-deductions', idOf(b)); },
  audDepAdd: function () { depositModal(0); },
  audDepEdit: function (b) { depositModal(idOf(b)); },
  audDepSave: saveDeposit,
  audDepDelete: function (b) { return auditDelete('tds-deposits', idOf(b)); },
  audDepReceipt: function (b) {
    var d = byId(auditArr('tdsDeposits'), idOf(b));
    return openAttachmentFile(d && d.receiptAttachment);
  },
  audRecvEdit: function (b) { receivableModal(idOf(b)); },
  audRecvSave: saveReceivable,
  audRecvDelete: function (b) { return auditDelete('tds-receivables', idOf(b)); },

  audBankAdd: function () { bankAccountModal(0); },
  audBankEdit: function (b) { bankAccountModal(idOf(b)); },
  audBankSave: saveBankAccount,
  audTxnVerify: function (b) { verifyModal(idOf(b)); },
  audTxnSave: saveVerification,
  audTxnDelete: function (b) { return auditDelete('bank-transactions', idOf(b)); },

  audLeaveAdd: function () { leaveModal(0); },
  audLeaveEdit: function (b) { leaveModal(idOf(b)); },
  audLeaveSave: saveLeave,
  audLeaveDelete: function (b) { return auditDelete('leaves', idOf(b)); },

  audGoUnits: function () { go('gstcompanies'); },
  audSelUnit: function (s) { setSelectedUnit(s.value); renderPage(); },
  audSelFY: function (s) { setSelectedYear(s.value); renderPage(); },
  audAddFY: function () { financialYearModal(); },
  audFYSave: saveFinancialYear,
  audVendorMessage: function (b) { return vendorMessage(idOf(b)); },
  audCopyMessage: copyVendorMessage,
  audManualEdit: function (b) { openEntryForm('manual', idOf(b)); },
  audManualDelete: function (b) { return auditDelete('manual-bills', idOf(b)); },
  audTallyEdit: function (b) { openEntryForm('tally', idOf(b)); },
  audTallyDelete: function (b) { return auditDelete('purchase-bills', idOf(b)); },
  audLineDelete: function (b) { return auditDelete('gstr2b', idOf(b)); },
  audPurchaseFile: function (b) {
    var p = byId(auditArr('purchaseBills'), idOf(b));
    return openAttachmentFile(p && p.attachment);
  },

  audEntryNew: function (b) { openEntryForm(kindOf(b), 0, selectedUnitId()); },
  audEntrySave: saveEntry,
  audEntryUnit: entryUnitChanged,
  audEntryMonth: function (m) { if (entryForm) rememberContext(num(entryForm.p + 'Unit'), entryForm.kind, { month: m.value }); },
  audEntryGstin: entryGstinTyped,
  audEntryName: entryNameTyped,
  audEntryAmount: function () { recalcEntry(); },
  audDraftToggle: draftToggled,
  audDraftNow: saveDraftNow,
  audDraftDiscard: discardDraft,
  audDraftResume: function (b) { openEntryForm(kindOf(b), 0, selectedUnitId()); },
  audDraftDrop: async function (b) {
    await removeDraft(kindOf(b), selectedUnitId(), selectedYear());
    renderPage();
    toast('Draft discarded');
  }
});
