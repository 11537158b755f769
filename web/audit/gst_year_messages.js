/* ------------------------------------------------ financial year, messages */

function proposedYear() {
  var top = NaN;
  activeYears().forEach(function (y) {
    var s = fyStart(y.name);
    if (isFinite(s) && !(s <= top)) top = s;
  });
  if (!isFinite(top)) return '';
  var next = top + 1;
  return next + '-' + padTwo((next + 1) % 100);
}

function financialYearModal() {
  var html = '<div class="notice info">Use Indian financial year format: April to March.</div><div class="grid g2">' +
    fText('Financial Year', 'fyName', proposedYear(), { req: true, ph: '2026-27' }) +
    fSelect('Set as Default', 'fyDefault', ['No', 'Yes'], 'No') + '</div>' +
    dialogActions(primaryBtn('Save Financial Year', 'audFYSave'));
  modal('Add Financial Year', html);
}

function saveFinancialYear() {
  var name = val('fyName');
  return auditSave('financial-years', { id: 0, name: name, defaultFY: val('fyDefault') === 'Yes', active: true },
    function () { setSelectedYear(name); }, 'Financial year added');
}

async function vendorMessage(id) {
  var b = byId(auditArr('purchaseBills'), id);
  if (!b) return;
  var reply;
  try {
    reply = await api('/api/audit/vendor-message?gstUnitId=' + encodeURIComponent(b.gstUnitId) + '&vendorGSTIN=' +
      encodeURIComponent(plainText(b.vendorGSTIN)) + '&month=' + encodeURIComponent(plainText(b.bookMonth)));
  } catch (e) {
    toast(e.message, 'error');
    return;
  }
  var layer = modal('Vendor GST Follow-up Message',
    '<div class="field"><label for="vendorMsg">Copy and send on WhatsApp / Email</label>' +
    '<textarea id="vendorMsg" rows="12" class="vendor-text"></textarea></div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Close</button>' +
    primaryBtn('Copy Message', 'audCopyMessage') + '</div>', true);
  // A value, never markup: the message carries vendor names from imported files.
  layer.querySelector('#vendorMsg').value = plainText(reply && reply.message);
}

async function copyVendorMessage() {
  var box = elById('vendorMsg');
  if (!box) return;
  try {
    await navigator.clipboard.writeText(box.value);
  } catch (e) {
    box.select();
    document.execCommand('copy');
  }
  toast('Message copied');
}

