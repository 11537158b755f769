/* ---------------------------------------------------------------- actions */

function entFileAction(route) {
  return function (b) { return entOpen('/api/enterprise/' + route + '/' + encodeURIComponent(idOf(b))); };
}

// A letter opens in the form of its stored direction; one stored in
// another case keeps that direction when saved.
function entLetterDirection(id) {
  var l = byId(entArr('letters'), id);
  return l && l.direction ? String(l.direction) : 'Outward';
}

registerActions({
  entExport: function (b) { return entExport(b.getAttribute('data-kind')); },

  entPurchaseSearch: function (i) { entPurchaseQ = i.value; redrawKeepingFocus('entPurchaseSearch'); },
  entReconcile: runEnterpriseReconcile,
  entPurchaseUpload: function () { purchaseUploadModal(); },
  entPurchaseRead: uploadPurchaseInvoice,
  entPurchaseManual: function () { purchaseInvoiceModal(0); },
  entPurchaseReview: function (b) { purchaseInvoiceModal(idOf(b)); },
  entPurchaseSave: savePurchaseInvoice,
  entPurchaseFile: entFileAction('purchase/file'),
  entPurchasePrint: function (b) { return entPrint('purchase', idOf(b)); },
  entPurchaseDelete: function (b) { return entDelete('purchase', idOf(b)); },

  entDocClear: function () { entDocFilter = { q: '', category: '', status: '' }; renderPage(); },
  entDocSearch: entTakeDocFilter,
  entDocScan: enterpriseScanNotice,
  entDocUpload: function () { documentUploadModal(); },
  entDocUploadSend: uploadEnterpriseDocument,
  entDocOpen: entFileAction('document/file'),
  entDocPrint: function (b) { return entPrint('document', idOf(b)); },
  entDocReplace: function (b) { replaceDocumentModal(idOf(b)); },
  entDocReplaceSend: replaceDocument,
  entDocEdit: function (b) { documentEditModal(idOf(b)); },
  entDocMetaSave: saveDocumentMeta,
  entDocDelete: function (b) { return entDelete('document', idOf(b)); },

  entLetterAdd: function (b) { enterpriseLetterModal(b.getAttribute('data-direction') === 'Inward' ? 'Inward' : 'Outward', 0); },
  entLetterEdit: function (b) { enterpriseLetterModal(entLetterDirection(idOf(b)), idOf(b)); },
  entLetterSave: saveEnterpriseLetter,
  entLetterFile: entFileAction('letter/file'),
  entLetterPrint: function (b) { return entPrint('letter', idOf(b)); },
  entLetterDelete: function (b) { return entDelete('letter', idOf(b)); },
  entLetterSearch: function (i) { entLetterQ = i.value; redrawKeepingFocus('entLetterSearch'); },

  entPrinterDetect: detectPrinters,
  entPrinterPick: function (b) {
    var name = entDetectedPrinters[Number(b.getAttribute('data-index'))];
    closeModal();
    printerModal(0, name === undefined ? '' : name);
  }
});

// The add, edit, save and delete actions of a register whose dialog opens by id.
function entRegisterActions(name, open, save, kind) {
  var m = {};
  m[name + 'Add'] = function () { open(0); };
  m[name + 'Edit'] = function (b) { open(idOf(b)); };
  m[name + 'Save'] = save;
  m[name + 'Delete'] = function (b) { return entDelete(kind, idOf(b)); };
  registerActions(m);
}

entRegisterActions('entCategory', categoryModal, saveCategory, 'category');
entRegisterActions('entSetup', pageSetupModal, savePageSetup, 'pagesetup');
entRegisterActions('entPrinter', printerModal, savePrinter, 'printer');
entRegisterActions('entTemplate', printTemplateModal, savePrintTemplate, 'printtemplate');
