/* --------------------------- office registers: documents, certificates, dispatch */

var DOC_CATEGORIES = ['Incoming', 'Outgoing', 'Internal Memo', 'Legal', 'Government', 'Bank', 'Vendor', 'Other'];
var DOC_PRIORITIES = ['Normal', 'Urgent'];
var DOC_STATUSES = ['Pending', 'Replied', 'Closed'];
var CERT_TYPES = ['Government', 'Insurance', 'Legal', 'Compliance', 'Other'];
var DISPATCH_STATUSES = ['Pending', 'Dispatched', 'Delivered'];
var DISPATCH_UNITS = ['Nos', 'Kg', 'Quintal', 'Ton', 'Bag', 'Box', 'Set'];

/* ---------- documents */

function documentsPage() {
  var rows = filterRows(newestFirst(stateList('documents')), ['refNumber', 'category', 'subject', 'fromTo', 'status']);
  return pageHead('Document & Letter Management', 'Incoming, outgoing, legal, bank and official letter records.',
    searchBox('Search documents…') + exportBtn('documents') + primaryBtn('+ Add Document', 'docAdd')) +
    limitedTable('documents', String(pageSearch || ''),
      ['Reference', 'Date', 'Category', 'Subject', 'From / To', 'Priority', 'Status', 'Follow-up', 'Actions'], rows, function (d) {
        return [
          '<span class="strong">' + esc(d.refNumber) + '</span>', dateCell(d.date), esc(d.category), cutCell(d.subject),
          dash(d.fromTo), badge(d.priority), badge(d.status), dateCell(d.followUpDate),
          rowActions([actBtn('Print', 'docPrint', d.id), fileButton('documents', d), actBtn('Edit', 'docEdit', d.id),
            actBtn('Delete', 'docDelete', d.id, 'danger')])
        ];
      });
}

function openDocumentDialog(id) {
  var d = id ? byId(stateList('documents'), id) : null;
  var r = d || { id: 0, date: today(), category: 'Incoming', priority: 'Normal', status: 'Pending' };
  var html = formSection('Document Details',
    fText('Reference Number', 'docRef', r.refNumber, { ph: 'Auto-generated if blank' }) +
    fText('Document Date', 'docDate', r.date, { type: 'date', req: true }) +
    fSelect('Category', 'docCategory', DOC_CATEGORIES, r.category, { req: true }) +
    fText('Subject', 'docSubject', r.subject, { req: true, span: true }) +
    fText('From / To', 'docFromTo', r.fromTo) +
    fSelect('Priority', 'docPriority', DOC_PRIORITIES, r.priority) +
    fSelect('Status', 'docStatus', DOC_STATUSES, r.status) +
    fText('Follow-up Date', 'docFollowUp', r.followUpDate, { type: 'date' }) +
    fArea('Letter Body / Notes', 'docNotes', r.notes, { ph: 'Type official letter content or internal notes…', rows: 6 })) +
    attachmentBox('documents', d) +
    dialogActions(primaryBtn('Save Document', 'docSave', d ? d.id : 0));
  modal(d ? 'Edit Document' : 'Add New Document', html, true);
}

function saveDocument(b) {
  var body = {
    id: idOf(b), refNumber: val('docRef'), date: val('docDate'), category: val('docCategory'),
    subject: val('docSubject'), fromTo: val('docFromTo'), priority: val('docPriority'), status: val('docStatus'),
    followUpDate: val('docFollowUp'), notes: val('docNotes'), attachment: '', createdAt: '', updatedAt: ''
  };
  if (!body.subject || !body.date) { toast('Subject and date are required', 'error'); return false; }
  return saveWithFile('documents', body, 'attachmentFile', function () {
    return highestMatch(stateList('documents'), function (x) { return x.subject === body.subject && x.date === body.date; });
  });
}

/* ---------- certificates */

// Earliest expiry first; certificates without one after every dated one.
function certificateOrder(list) {
  return asList(list).slice().sort(function (a, b) {
    var x = a.expiryDate || '', y = b.expiryDate || '';
    if (!x || !y) return (x ? 0 : 1) - (y ? 0 : 1);
    return x < y ? -1 : x > y ? 1 : 0;
  });
}

// A dated certificate's status as of this drawing, as its alert reads it;
// the server's text for one without a readable date.
function certificateStatusText(c) {
  var d = daysUntil(c.expiryDate);
  return certificateStatusOfDays(d) || c.status || (d === 99999 ? 'Expiry Not Set' : 'Review Required');
}

function certificatesPage() {
  var rows = filterRows(certificateOrder(stateList('certificates')), ['name', 'number', 'type', 'responsible', 'status']);
  return pageHead('Certificate & Renewal Tracker', 'Track expiry dates, responsible persons, scanned copies and renewal history.',
    searchBox('Search certificates…') + primaryBtn('Sync Document Vault', 'certSync', undefined, '') +
    primaryBtn('Import Certificate Pack', 'certPackPick', undefined, '') +
    '<input id="certPackFile" type="file" accept=".zip" hidden data-change="certPackChosen" aria-label="Certificate ZIP to import">' +
    exportBtn('certificates') + primaryBtn('+ Add Certificate', 'certAdd')) +
    limitedTable('certificates', String(pageSearch || ''),
      ['Certificate', 'Type', 'Issue Date', 'Expiry Date', 'Status', 'Responsible', 'Renewals', 'Actions'], rows, function (c) {
        return [
          twoLine(esc(c.name), esc(c.number), true), esc(c.type), dateCell(c.issueDate), dateCell(c.expiryDate),
          badge(certificateStatusText(c)), dash(c.responsible), String(asList(c.renewals).length),
          rowActions([fileButton('certificates', c), actBtn('Renew', 'certRenew', c.id, 'green'),
            actBtn('Edit', 'certEdit', c.id), actBtn('Delete', 'certDelete', c.id, 'danger')])
        ];
      });
}

function renewalHistory(c) {
  var list = asList(c && c.renewals);
  if (!list.length) return '';
  return '<div class="form-section"><h4>Renewal History</h4><table class="mini-table"><thead><tr>' +
    '<th>Renewed On</th><th>Old Expiry</th><th>New Expiry</th><th>Remarks</th></tr></thead><tbody>' +
    list.map(function (r) {
      return '<tr><td>' + dateCell(r.renewedOn) + '</td><td>' + dateCell(r.oldExpiry) + '</td><td>' +
        dateCell(r.newExpiry) + '</td><td>' + dash(r.remarks) + '</td></tr>';
    }).join('') + '</tbody></table></div>';
}

function openCertificateDialog(id) {
  var c = id ? byId(stateList('certificates'), id) : null;
  var r = c || { id: 0, type: 'Government' };
  var html = formSection('License / Certificate Details',
    fText('Certificate Name', 'certName', r.name, { req: true, ph: 'e.g. FSSAI License', span: true }) +
    fText('Certificate Number', 'certNumber', r.number) +
    fSelect('Type', 'certType', CERT_TYPES, r.type) +
    fText('Issue Date', 'certIssue', r.issueDate, { type: 'date' }) +
    fText('Expiry Date', 'certExpiry', r.expiryDate, {
      type: 'date', note: 'Leave blank only when the source certificate has no expiry date. Status will show Expiry Not Set.'
    }) +
    fText('Responsible Person / Vendor', 'certResponsible', r.responsible) +
    fArea('Notes', 'certNotes', r.notes)) +
    attachmentBox('certificates', c) + renewalHistory(c) +
    dialogActions(primaryBtn('Save Certificate', 'certSave', c ? c.id : 0));
  modal(c ? 'Edit Certificate' : 'Add Certificate', html, true);
}

function saveCertificate(b) {
  var body = {
    id: idOf(b), name: val('certName'), number: val('certNumber'), type: val('certType'), issueDate: val('certIssue'),
    expiryDate: val('certExpiry'), responsible: val('certResponsible'), status: '', notes: val('certNotes'),
    attachment: '', renewals: [], createdAt: '', updatedAt: ''
  };
  if (!body.name) { toast('Certificate name is required', 'error'); return false; }
  return saveWithFile('certificates', body, 'attachmentFile', function () {
    return highestMatch(stateList('certificates'), function (x) { return x.name === body.name && x.expiryDate === body.expiryDate; });
  });
}

function openRenewDialog(id) {
  var c = byId(stateList('certificates'), id);
  if (!c) return;
  var html = '<div class="notice info"><b>' + esc(c.name) + '</b><div>Current expiry: ' + dateCell(c.expiryDate) +
    '</div></div><div class="grid g2">' +
    fText('Renewed On', 'renewOn', today(), { type: 'date' }) +
    fText('New Expiry Date', 'renewExpiry', '', { type: 'date', req: true }) +
    fArea('Remarks', 'renewRemarks', '') + '</div>' +
    dialogActions(primaryBtn('Mark as Renewed', 'certRenewSave', c.id, 'green'));
  modal('Renew Certificate', html);
}

function renewCertificate(b) {
  var id = idOf(b);
  return busyButton(b, async function () {
    try {
      await api('/api/renew/' + id, {
        method: 'POST', body: { renewedOn: val('renewOn'), newExpiry: val('renewExpiry'), remarks: val('renewRemarks') }
      });
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    closeModal();
    await refreshSilent();
    renderPage();
    toast('Certificate renewed successfully');
  });
}

function syncCertificateVault(b) {
  return busyButton(b, async function () {
    toast('Checking certificate documents in Document Vault…');
    var r;
    try {
      r = (await api('/api/certificates/sync-vault', { method: 'POST' })) || {};
    } catch (e) {
      toast(e.message, 'error');
      return;
    }
    await refreshSilent();
    renderPage();
    toast(countOf(r.imported) + ' certificate(s) added, ' + countOf(r.duplicates) + ' already existed' +
      (countOf(r.errors) ? ', ' + countOf(r.errors) + ' file issue(s)' : ''));
  });
}

async function importCertificatePack(input) {
  var file = input.files && input.files[0];
  if (!file) return;
  toast('Importing certificate restore pack…');
  var fd = new FormData();
  fd.append('file', file);
  var r;
  try {
    r = (await api('/api/certificates/import-pack', { method: 'POST', body: fd })) || {};
  } catch (e) {
    toast(e.message, 'error');
    return;
  } finally {
    input.value = '';
  }
  await refreshSilent();
  renderPage();
  toast(countOf(r.imported) + ' certificate(s) imported, ' + countOf(r.duplicates) + ' duplicates skipped' +
    (countOf(r.errors) ? ', ' + countOf(r.errors) + ' issue(s)' : ''));
}

/* ---------- dispatches */

function dispatchesPage() {
  var rows = filterRows(newestFirst(stateList('dispatches')),
    ['dispatchNo', 'itemName', 'partyName', 'destination', 'transportName', 'trackingNo', 'status']);
  return pageHead('Shipping & Dispatch', 'Track material movement, transport, LR numbers and delivery status.',
    searchBox('Search dispatch…') + exportBtn('dispatches') + primaryBtn('+ Add Dispatch', 'dispatchAdd')) +
    limitedTable('dispatches', String(pageSearch || ''),
      ['Dispatch No', 'Date', 'Party', 'Item', 'Quantity', 'Destination', 'Transport / LR', 'Status', 'Expected', 'Actions'], rows,
      function (d) {
        return [
          '<span class="strong">' + esc(d.dispatchNo) + '</span>', dateCell(d.dispatchDate), dash(d.partyName),
          cutCell(d.itemName), esc(d.quantity) + ' ' + esc(d.unit), dash(d.destination),
          twoLine(dash(d.transportName), esc(d.trackingNo)), badge(d.status), dateCell(d.expectedDelivery),
          rowActions([actBtn('Edit', 'dispatchEdit', d.id), actBtn('Delete', 'dispatchDelete', d.id, 'danger')])
        ];
      });
}

function openDispatchDialog(id) {
  var d = id ? byId(stateList('dispatches'), id) : null;
  var r = d || { id: 0, dispatchDate: today(), unit: 'Nos', status: 'Pending', quantity: 0 };
  var html = formSection('Dispatch Details',
    fText('Dispatch Number', 'dspNo', r.dispatchNo, { ph: 'Auto if blank' }) +
    fText('Dispatch Date', 'dspDate', r.dispatchDate, { type: 'date' }) +
    fText('Item Name', 'dspItem', r.itemName, { req: true, span: true }) +
    fSelect('Status', 'dspStatus', DISPATCH_STATUSES, r.status) +
    fText('Quantity', 'dspQty', r.quantity === undefined ? 0 : r.quantity, { type: 'number', step: '0.01' }) +
    fSelect('Unit', 'dspUnit', DISPATCH_UNITS, r.unit) +
    fText('Party Name', 'dspParty', r.partyName) +
    fText('Destination', 'dspDest', r.destination), 'g4') +
    formSection('Transport & Delivery',
      fText('Transport / Courier', 'dspTransport', r.transportName) +
      fText('Vehicle Number', 'dspVehicle', r.vehicleNo) +
      fText('LR / Tracking Number', 'dspTracking', r.trackingNo) +
      fText('Expected Delivery', 'dspExpected', r.expectedDelivery, { type: 'date' }) +
      fText('Delivered On', 'dspDelivered', r.deliveredOn, { type: 'date' }) +
      fArea('Remarks', 'dspRemarks', r.remarks)) +
    dialogActions(primaryBtn('Save Dispatch', 'dispatchSave', d ? d.id : 0));
  modal(d ? 'Edit Dispatch' : 'Add Dispatch', html, true);
}

function saveDispatch(b) {
  return saveRecord('dispatches', {
    id: idOf(b), dispatchNo: val('dspNo'), dispatchDate: val('dspDate'), itemName: val('dspItem'), status: val('dspStatus'),
    quantity: num('dspQty'), unit: val('dspUnit'), partyName: val('dspParty'), destination: val('dspDest'),
    transportName: val('dspTransport'), vehicleNo: val('dspVehicle'), trackingNo: val('dspTracking'),
    expectedDelivery: val('dspExpected'), deliveredOn: val('dspDelivered'), remarks: val('dspRemarks'),
    createdAt: '', updatedAt: ''
  });
}

registerActions({
  docAdd: function () { openDocumentDialog(0); },
  docEdit: function (b) { openDocumentDialog(idOf(b)); },
  docSave: saveDocument,
  docDelete: function (b) { return del('documents', idOf(b)); },
  docPrint: function (b) { return printWindow('/api/print/letter/' + idOf(b)); },
  certAdd: function () { openCertificateDialog(0); },
  certEdit: function (b) { openCertificateDialog(idOf(b)); },
  certSave: saveCertificate,
  certDelete: function (b) { return del('certificates', idOf(b)); },
  certRenew: function (b) { openRenewDialog(idOf(b)); },
  certRenewSave: renewCertificate,
  certSync: syncCertificateVault,
  certPackPick: function () { var f = elById('certPackFile'); if (f) f.click(); },
  certPackChosen: importCertificatePack,
  dispatchAdd: function () { openDispatchDialog(0); },
  dispatchEdit: function (b) { openDispatchDialog(idOf(b)); },
  dispatchSave: saveDispatch,
  dispatchDelete: function (b) { return del('dispatches', idOf(b)); }
});
