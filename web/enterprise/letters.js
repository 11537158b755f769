/* ------------------------------------------------------------ letters */

function entLetterRow(l, inward) {
  var party = inward ? entOr(l.senderName, entOr(l.senderOrg, '')) : entOr(l.receiverName, entOr(l.receiverOrg, ''));
  return entRow([
    entMain(l.letterNumber, true) + entNote(l.referenceNumber),
    dateCell(inward ? entOr(l.receivedDate, l.letterDate) : l.letterDate),
    entMain(party, true) + entNote(l.department),
    esc(l.subject),
    badge(entOr(l.priority, 'Normal')),
    esc(entOr(l.assignedTo, entOr(l.preparedBy, '—'))),
    badge(l.status),
    rowActions([
      l.attachment ? actBtn('PDF', 'entLetterFile', l.id) : '',
      actBtn('Preview', 'entLetterPrint', l.id),
      entCanEdit() ? actBtn('Edit', 'entLetterEdit', l.id, 'outline') : '',
      entCanEdit() ? actBtn('Delete', 'entLetterDelete', l.id, 'danger') : ''
    ])
  ]);
}

function lettersEnterprisePage(direction) {
  var inward = direction === 'Inward';
  var all = entArr('letters');
  var found = [];
  for (var i = 0; i < all.length; i++) {
    if (all[i] && all[i].direction === direction) found.push(all[i]);
  }
  return pageHead(direction + ' Letter Register',
    inward ? 'Received letters with sender, receipt time, assignment and due-date control.'
      : 'Outgoing letters with automatic numbering, approval, dispatch and attachment control.',
    entExportBtn('letters') + (entCanEdit() ? '<button type="button" class="btn primary" data-act="entLetterAdd" data-direction="' +
    (inward ? 'Inward' : 'Outward') + '">' + esc('+ Add ' + direction + ' Letter') + '</button>' : '')) +
    limitedTable('ent' + direction + 'Letters', '',
      ['Letter No', 'Date', 'Party / Department', 'Subject', 'Priority', 'Assigned / Prepared', 'Status', 'Actions'],
      found, function (l) { return entLetterRow(l, inward); });
}

function entNewLetter(direction) {
  return { id: 0, direction: direction, letterDate: today(), receivedDate: today(), priority: 'Normal', status: 'Open' };
}

function enterpriseLetterModal(direction, id) {
  var inward = direction === 'Inward';
  var stored = id ? byId(entArr('letters'), id) : null;
  var l = stored || entNewLetter(direction);
  var html = '<div class="grid g3">' +
    fText('Letter Number', 'entLtNumber', l.letterNumber, { ph: 'Auto-generated if blank' }) +
    fText('Reference Number', 'entLtReference', l.referenceNumber) +
    (inward
      ? fText('Received Date', 'entLtDate', entOr(l.receivedDate, l.letterDate), { type: 'date' }) +
        fText('Received Time', 'entLtTime', l.receivedTime, { type: 'time' }) +
        fText('Sender Name', 'entLtSender', l.senderName) + fText('Sender Organization', 'entLtSenderOrg', l.senderOrg)
      : fText('Letter Date', 'entLtDate', l.letterDate, { type: 'date' }) +
        fText('Receiver Name', 'entLtReceiver', l.receiverName) +
        fText('Receiver Organization', 'entLtReceiverOrg', l.receiverOrg) +
        fText('Dispatch Date', 'entLtDispatchDate', l.dispatchDate, { type: 'date' })) +
    fText('Department', 'entLtDepartment', l.department) +
    fSelect('Priority', 'entLtPriority', ENT_PRIORITIES, l.priority || 'Normal') +
    fText('Due Date', 'entLtDue', l.dueDate, { type: 'date' }) +
    (inward
      ? fText('Assigned To', 'entLtAssigned', l.assignedTo)
      : fText('Prepared By', 'entLtPrepared', l.preparedBy) + fText('Approved By', 'entLtApproved', l.approvedBy) +
        fSelect('Dispatch Mode', 'entLtMode', ENT_DISPATCH_MODES, l.dispatchMode || 'By Hand')) +
    fSelect('Status', 'entLtStatus', ENT_LETTER_STATUSES, l.status || 'Open') +
    fArea('Address', 'entLtAddress', l.address) +
    fText('Subject', 'entLtSubject', l.subject, { req: true, span: 'all' }) +
    fArea('Remarks / Letter Body Summary', 'entLtRemarks', l.remarks) +
    entFile('PDF / Scanned Letter', 'entLtFile', '.pdf,.png,.jpg,.jpeg') + '</div>' +
    (entCanEdit() ? dialogActions(primaryBtn('Save Letter', 'entLetterSave')) : '');
  var layer = modal((stored ? (entCanEdit() ? 'Edit ' : '') : 'Add ') + direction + ' Letter', html, true);
  layer.dataset.letterId = String(stored ? Number(stored.id) : 0);
  layer.dataset.direction = direction;
}

function entLetterBody(direction, stored) {
  var inward = direction === 'Inward';
  var s = stored || {};
  var keep = function (k) { return s[k] === undefined || s[k] === null ? '' : s[k]; };
  var date = val('entLtDate');
  return Object.assign({}, s, {
    id: stored ? Number(stored.id) : 0, direction: direction, letterNumber: val('entLtNumber'),
    referenceNumber: val('entLtReference'), address: val('entLtAddress'), department: val('entLtDepartment'),
    subject: val('entLtSubject'), priority: val('entLtPriority'), dueDate: val('entLtDue'), status: val('entLtStatus'),
    remarks: val('entLtRemarks'),
    letterDate: inward ? (s.letterDate || date) : date,
    receivedDate: inward ? date : keep('receivedDate'),
    receivedTime: inward ? val('entLtTime') : '',
    senderName: inward ? val('entLtSender') : keep('senderName'),
    senderOrg: inward ? val('entLtSenderOrg') : keep('senderOrg'),
    receiverName: inward ? keep('receiverName') : val('entLtReceiver'),
    receiverOrg: inward ? keep('receiverOrg') : val('entLtReceiverOrg'),
    assignedTo: inward ? val('entLtAssigned') : keep('assignedTo'),
    preparedBy: inward ? keep('preparedBy') : val('entLtPrepared'),
    approvedBy: inward ? keep('approvedBy') : val('entLtApproved'),
    dispatchDate: inward ? keep('dispatchDate') : val('entLtDispatchDate'),
    dispatchMode: inward ? keep('dispatchMode') : val('entLtMode')
  });
}

// Save, find the saved letter, then attach the chosen file to it. Once the
// letter is saved the dialog holds its id, so a save again after a failed
// upload edits that letter instead of numbering a second one.
function saveEnterpriseLetter(button) {
  // The subject names the letter in every list; a blank one would also use up a number.
  if (!val('entLtSubject')) { toast('Subject is required', 'error'); return false; }
  var file = chosenFile('entLtFile');
  return entCommit(button, async function (layer) {
    var direction = layer.dataset.direction;
    var id = Number(layer.dataset.letterId) || 0;
    // After a save whose upload failed, the letter as that save stored it.
    var stored = id ? layer.savedLetter || byId(entArr('letters'), id) : null;
    var body = entLetterBody(direction, stored);
    // The reply carries the letter as stored, with its id and number.
    var reply = await entSave('letter', body);
    var saved = reply && reply.record;
    if (saved) {
      layer.dataset.letterId = String(Number(saved.id));
      layer.savedLetter = saved;
      // An empty number would be given a new one again on the next save.
      var number = layer.querySelector('#entLtNumber');
      if (number && !number.value.trim()) number.value = saved.letterNumber || '';
    }
    if (file && saved) {
      var fd = new FormData();
      fd.append('file', file);
      await entUpload('/api/enterprise/letter/upload/' + encodeURIComponent(saved.id), fd);
    }
    return reply;
  }, 'Letter saved', null, recordPatch(function () { return state.enterprise; }, 'letters', 'newest'));
}

function letterSearchPage() {
  var q = String(entLetterQ || '').toLowerCase();
  var all = entArr('letters');
  var found = [];
  for (var i = 0; i < all.length; i++) {
    var l = all[i];
    if (!l) continue;
    if (q && entSearchText('letter', l, function (r) { return entJoin(r, Object.keys(r)); }).indexOf(q) < 0) continue;
    found.push(l);
  }
  return pageHead('Letter Search', 'Search every inward and outward letter by number, party, subject or any other detail.',
    entSearchBox('entLetterSearch', 'entLetterSearch', 'Search all letters…', entLetterQ)) +
    limitedTable('entLetterSearch', String(entLetterQ || ''),
      ['Direction', 'Letter No', 'Date', 'Department', 'Subject', 'Status', 'Action'], found, function (l) {
        return [
          badge(l.direction), '<span class="strong">' + esc(l.letterNumber) + '</span>',
          dateCell(entOr(l.letterDate, l.receivedDate)), dash(l.department), esc(l.subject), badge(l.status),
          actBtn('Open', 'entLetterEdit', l.id, 'outline')
        ];
      });
}

