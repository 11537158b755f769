/* --------------------------------------------------------- letter register */

var LETTER_DIRECTIONS = ['Outgoing', 'Incoming', 'Internal'];
var LETTER_CATEGORIES = ['Official', 'Government', 'GST', 'TDS', 'Bank', 'Legal', 'Contractor', 'Audit', 'Other'];
var LETTER_STATUSES = ['Draft', 'Sent / Pending Receipt', 'Received / Acknowledged', 'Replied', 'Received / Closed', 'Closed'];
var DELIVERY_MODES = ['By Hand', 'Courier', 'Speed Post', 'Registered Post', 'Email', 'WhatsApp', 'Other'];
var LETTER_SEARCH = ['letterNo', 'subject', 'head', 'senderReceiver', 'deliveredBy', 'receivingPerson', 'status'];

// The document file whose letters the register shows; memory only.
var letterFileFilter = 0;

function lettersPage() {
  return auditPage(lettersPageBody());
}

function lettersPageBody() {
  var list = newestFirst(auditArr('letters'));
  if (letterFileFilter) list = list.filter(function (l) { return Number(l.documentFileId) === letterFileFilter; });
  list = filterRows(list, LETTER_SEARCH);
  var edit = accountsCanEdit();
  var row = function (l) {
    var files = [];
    if (l.attachment) files.push(actBtn('Letter', 'audLetterFile', l.id, 'outline', ' data-kind="main"'));
    if (l.receivingAttachment) files.push(actBtn('Receipt', 'audLetterFile', l.id, 'outline', ' data-kind="receiving"'));
    return [
      twoLine(esc(l.letterNo), esc(unitName(l.gstUnitId)), true), dateCell(l.letterDate),
      twoLine(esc(docFileName(l.documentFileId)), esc(contractorName(l.contractorId))),
      twoLine(dash(l.head), esc(l.subject)), twoLine(dash(l.senderReceiver), esc(l.sentDetails)),
      dash(l.deliveredBy), twoLine(dash(l.receivingPerson), l.receivingDate ? esc(dateFmt(l.receivingDate)) : ''),
      badge(l.status), rowActions(files.concat(editDeleteButtons('audLetterEdit', 'audLetterDelete', l.id)))
    ];
  };
  var tools = (letterFileFilter ? primaryBtn('Clear File Filter', 'audLetterClear', undefined, 'outline') : '') +
    searchBox('Search letters…') + exportButton('letters', 'Export') +
    (edit ? primaryBtn('Restore / Merge Letter Data', 'audLetterPack', undefined, '') + primaryBtn('+ Add Letter', 'audLetterAdd') : '');
  return pageHead('Letter Dispatch & Receiving Register',
    'Company-wise and contractor-wise letter number, sending, delivery person and receiving proof.', tools) +
    limitedTable('audLetters', letterFileFilter + '\n' + String(pageSearch || ''), ['Letter No / Company', 'Date',
      'File / Contractor', 'Head / Subject', 'Sent To / Details', 'Taken By', 'Receiving', 'Status', 'Actions'], list, row);
}

function letterModal(id) {
  var l = id ? byId(auditArr('letters'), id) : null;
  var unit = firstActiveUnitId();
  var r = l || { id: 0, gstUnitId: unit, contractorId: 0, documentFileId: 0, letterDate: today(), direction: 'Outgoing',
    category: 'Official', status: 'Sent / Pending Receipt' };
  var identity =
    fSelectRaw('GST Company', 'ltUnit', unitOptions(r.gstUnitId), { req: true, attrs: ' data-change="audLetterUnit"' }) +
    fSelectRaw('Contractor', 'ltContractor', contractorOptions(r.contractorId, r.gstUnitId), { attrs: ' data-change="audLetterContractor"' }) +
    fSelectRaw('Document File', 'ltFile', fileOptions(r.documentFileId, r.gstUnitId, r.contractorId), { req: true }) +
    fText('Letter Number', 'ltNo', r.letterNo, { ph: 'Auto-generated if blank' }) +
    fText('Letter Date', 'ltDate', r.letterDate, { type: 'date', req: true }) +
    fSelect('Direction', 'ltDirection', LETTER_DIRECTIONS, r.direction || 'Outgoing') +
    fSelect('Category', 'ltCategory', LETTER_CATEGORIES, r.category || 'Official') +
    fSelect('Status', 'ltStatus', LETTER_STATUSES, r.status || 'Sent / Pending Receipt') +
    fText('Follow-up Date', 'ltFollow', r.followUpDate, { type: 'date' }) +
    fText('Document Head', 'ltHead', r.head, { span: true }) +
    fText('Subject', 'ltSubject', r.subject, { req: true, span: 'all' });
  var sending =
    fText('Sent To / Received From', 'ltTo', r.senderReceiver) +
    fSelect('Delivery Mode', 'ltMode', DELIVERY_MODES, r.deliveryMode || 'By Hand') +
    fText('Letter Who Took / Delivered By', 'ltBy', r.deliveredBy) +
    fArea('Address', 'ltAddress', r.address, { rows: 2 }) +
    fArea('Sending / Dispatch Details', 'ltSent', r.sentDetails, { rows: 2 });
  var receiving =
    fText('Receiving Person', 'ltRecvPerson', r.receivingPerson) +
    fText('Receiving Date', 'ltRecvDate', r.receivingDate, { type: 'date' }) +
    fText('Acknowledgement / Diary No.', 'ltAck', r.acknowledgementNo) +
    fArea('Receiving Details', 'ltRecvDetails', r.receivingDetails, { rows: 2 }) +
    auditFileField('Letter / Main Document', 'ltMainFile', '.pdf,.png,.jpg,.jpeg', r.attachment ? 'Current file available' : '') +
    auditFileField('Receiving / Acknowledgement Proof', 'ltRecvFile', '.pdf,.png,.jpg,.jpeg',
      r.receivingAttachment ? 'Current receipt available' : '') +
    fArea('Notes', 'ltNotes', r.notes, { rows: 2 });
  var html = formSection('File & Letter Identity', identity) + formSection('Sending Details', sending) +
    formSection('Receiving Details', receiving) + dialogActions(primaryBtn('Save Letter Record', 'audLetterSave', r.id));
  modal(l ? 'Edit Letter Record' : 'Add Letter Record', html, true);
}

function auditFileField(label, id, accept, current) {
  return '<div class="file-box span2"><label for="' + id + '">' + esc(label) + '</label>' +
    '<input id="' + id + '" type="file" accept="' + accept + '">' +
    (current ? '<div class="file-current">' + esc(current) + '</div>' : '') + '</div>';
}

function saveLetter(b) {
  var id = idOf(b);
  var body = {
    id: id, gstUnitId: num('ltUnit'), contractorId: num('ltContractor'), documentFileId: num('ltFile'),
    letterNo: val('ltNo'), letterDate: val('ltDate'), direction: val('ltDirection'), category: val('ltCategory'),
    head: val('ltHead'), subject: val('ltSubject'), senderReceiver: val('ltTo'), address: val('ltAddress'),
    deliveryMode: val('ltMode'), sentDetails: val('ltSent'), deliveredBy: val('ltBy'),
    receivingPerson: val('ltRecvPerson'), receivingDate: val('ltRecvDate'), receivingDetails: val('ltRecvDetails'),
    acknowledgementNo: val('ltAck'), status: val('ltStatus'), followUpDate: val('ltFollow'), notes: val('ltNotes'),
    attachment: '', receivingAttachment: '', createdAt: '', updatedAt: ''
  };
  var main = chosenFile('ltMainFile'), receipt = chosenFile('ltRecvFile');
  return auditSave('letters', body, async function () {
    if (!main && !receipt) return;
    var target = await savedRecordId('letters', id);
    if (!target) return;
    if (main) await uploadAuditAttachment('letters', target, 'main', 'ltMainFile');
    if (receipt) await uploadAuditAttachment('letters', target, 'receiving', 'ltRecvFile');
  }, 'Letter record saved');
}

