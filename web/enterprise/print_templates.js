/* -------------------------------------------------------- print templates */

function printTemplatesPage() {
  var setups = indexById(entArr('pageSetups'));
  var printers = indexById(entArr('printers'));
  var rows = entArr('printTemplates').filter(Boolean).map(function (t) {
    var s = setups.get(Number(t.pageSetupId));
    var p = printers.get(Number(t.printerId));
    return [
      '<span class="strong">' + esc(t.module) + '</span>', esc(t.templateName), esc(s ? s.name : 'Default'),
      esc(p ? p.name : 'Windows Default'), esc(Number(t.copies) || 0),
      esc((t.qrCode ? 'QR ' : '') + (t.barcode ? 'Barcode' : '')), badge(t.active === false ? 'Inactive' : 'Active'),
      entAdmin() ? rowActions([actBtn('Edit', 'entTemplateEdit', t.id), actBtn('Delete', 'entTemplateDelete', t.id, 'danger')]) : ''
    ];
  });
  return pageHead('Module-wise Print Templates', 'Which page setup, printer and copies each module prints with.',
    entAdmin() ? primaryBtn('+ Add Print Template', 'entTemplateAdd') : '') +
    tableCard(['Module', 'Template', 'Page Setup', 'Printer', 'Copies', 'Codes', 'Status', 'Actions'], rows, rows.length);
}

function printTemplateModal(id) {
  var stored = id ? byId(entArr('printTemplates'), id) : null;
  var t = stored || { id: 0, module: 'Letters', copies: 1, active: true };
  var html = '<div class="grid g3">' +
    fSelect('Module', 'entPtModule', ENT_TEMPLATE_MODULES, t.module || ENT_TEMPLATE_MODULES[0]) +
    fText('Template Name', 'entPtName', t.templateName, { span: true }) +
    fSelectRaw('Page Setup', 'entPtSetup', pageSetupOpts(t.pageSetupId), {}) +
    fSelectRaw('Printer', 'entPtPrinter', printerOpts(t.printerId), {}) +
    fText('Copies', 'entPtCopies', Math.max(1, Number(t.copies) || 1), { type: 'number', min: 1 }) + '</div>' +
    '<div class="check-grid">' + entSwitch('entPtQR', 'Print QR code', !!t.qrCode) +
    entSwitch('entPtBarcode', 'Print barcode', !!t.barcode) + entSwitch('entPtDirect', 'Allow direct print', !!t.directPrint) +
    entSwitch('entPtDuplex', 'Duplex where supported', !!t.duplex) +
    entSwitch('entPtActive', 'Active template', t.active !== false) + '</div>' +
    dialogActions(primaryBtn('Save Template', 'entTemplateSave', stored ? stored.id : 0));
  modal(stored ? 'Edit Print Template' : 'Add Print Template', html, true);
}

function savePrintTemplate(button) {
  var body = {
    id: idOf(button), module: val('entPtModule'), templateName: val('entPtName'),
    pageSetupId: Number(val('entPtSetup')) || 0, printerId: Number(val('entPtPrinter')) || 0,
    qrCode: checked('entPtQR'), barcode: checked('entPtBarcode'), directPrint: checked('entPtDirect'),
    copies: entWhole('entPtCopies'), duplex: checked('entPtDuplex'), active: checked('entPtActive'), updatedAt: ''
  };
  return entCommit(button, function () { return entSave('printtemplate', body); }, 'Print template saved');
}

