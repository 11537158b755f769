/* ------------------------------------------------------------------ page */

function partyMasterPage() {
  var edit = partyCanEdit();
  var all = partyList();
  var sorted = all.slice().sort(function (a, b) { return plainText(a.name).localeCompare(plainText(b.name)); });
  var rows = filterRows(sorted, PARTY_SEARCH_FIELDS);
  var pending = all.filter(function (p) { return !partyIsFinal(p); }).length;
  var mismatched = all.filter(function (p) { return plainText(p.verification).indexOf('Mismatch') >= 0; }).length;

  var tools = edit
    ? searchBox('Search name, mobile, account, IFSC, location…') +
      '<button type="button" class="btn" data-act="partyExport">Export CSV</button>' +
      '<button type="button" class="btn" data-act="partyImport">Import CSV</button>' +
      '<button type="button" class="btn" data-act="partyPack">Import Data Pack</button>' +
      '<button type="button" class="btn" data-act="partyRegister">Upload Register</button>' +
      '<button type="button" class="btn primary" data-act="partyAdd">+ Add Party</button>'
    : searchBox('Search parties…') + '<button type="button" class="btn" data-act="partyExport">Export CSV</button>';

  var html = pageHead('Party Master & Bank Verification',
    'CSV bank data is stored as a draft. An authorised user must independently re-enter and match the bank details before Final Submit enables payment.',
    tools);
  html += '<div class="tabs" role="tablist">' +
    '<button type="button" class="tab' + (partyTab === 'list' ? ' active' : '') + '" role="tab" data-act="partyTab" data-tab="list">Party Master</button>' +
    '<button type="button" class="tab' + (partyTab === 'verify' ? ' active' : '') + '" role="tab" data-act="partyTab" data-tab="verify">Bank Verification Queue <span class="tab-count">' + esc(pending) + '</span></button>' +
    '</div>';
  html += '<div class="stats">' +
    statBox('Total Parties', all.length, '', 'blue') +
    statBox('Final Verified', all.length - pending, '', 'green') +
    problemBox('Payment Blocked', pending, '', 'red') +
    problemBox('Mismatch Found', mismatched, '', 'amber') +
    '</div>';
  html += partyTab === 'verify' ? partyQueueTable(rows) : partyListTable(rows, edit);
  html += partyRegisterPanel(edit);
  return '<div class="party-page">' + html + '</div>';
}

function partyListTable(rows, edit) {
  return limitedTable('parties', String(pageSearch || ''), ['Code / Type', 'Party / Contact', 'Mobile / Location',
    'Account / Bank', 'IFSC', 'Verification', 'Payment Control', 'Actions'], rows, function (p) {
    var bank = [plainText(p.bankName), plainText(p.branchName)].filter(Boolean).join(' - ');
    var actions = partyButton('View', 'partyView', p.id);
    if (edit) {
      actions += partyButton('Verify', 'partyVerify', p.id, 'gold') + partyButton('Edit', 'partyEdit', p.id) +
        partyButton('Delete', 'partyDelete', p.id, 'danger');
    }
    return [
      '<b>' + esc(p.code) + '</b>' + partySub(plainText(p.partyType) || 'Party'),
      '<b>' + esc(p.name) + '</b>' + partySub(p.contactPerson),
      esc(plainText(p.mobile) || '—') + partySub(plainText(p.location) || plainText(p.village)),
      '<b>' + esc(maskAccount(p.accountNumber)) + '</b>' + partySub(bank),
      esc(plainText(p.ifsc) || '—'),
      partyResult(p),
      partyPayBadge(p) + '<div class="party-status">' + badge(p.status) + '</div>',
      '<div class="party-actions">' + actions + '</div>'
    ];
  });
}

function partyResult(p) {
  return '<div class="party-result">' + badge(partyVerification(p)) + partySub(p.verificationResult) + '</div>';
}

function partyQueueTable(rows) {
  var queue = rows.filter(function (p) { return !partyIsFinal(p); });
  return '<div class="notice warn"><b>Payment safety:</b> CSV import never marks a party as verified. Account Holder, Account Number and IFSC must be re-entered independently. Payment remains blocked until Final Submit.</div>' +
    limitedTable('partyQueue', String(pageSearch || ''),
      ['Party', 'CSV / Imported Bank', 'Manual Re-entry', 'Match Result', 'Payment', 'Action'], queue, function (p) {
        return [
          '<b>' + esc(p.name) + '</b>' + partySub(plainText(p.code) + ' • ' + (plainText(p.importSource) || 'Manual entry')),
          esc(maskAccount(partyImported(p, 'importedAccountNumber', 'accountNumber'))) +
            partySub(partyImported(p, 'importedIfsc', 'ifsc')),
          esc(maskAccount(p.manualAccountNumber)) + partySub(plainText(p.manualIfsc) || 'Manual entry pending'),
          partyResult(p),
          partyPayBadge(p),
          partyButton('Open Manual Match', 'partyVerify', p.id, 'gold')
        ];
      });
}

function partyRegisterPanel(edit) {
  var sources = asList(state.data && state.data.partySources);
  if (!sources.length) return '';
  var table = tableCard(['Register', 'Pages', 'Status', 'Imported', 'Actions'], sources.map(function (s) {
    var actions = partyButton('Open PDF', 'partyOpenPdf', s.id);
    if (edit) actions += partyButton('Delete PDF', 'partyDeletePdf', s.id, 'danger');
    return [
      '<b>' + esc(s.title) + '</b>' + partySub(s.originalName),
      esc(s.pageCount || '—'),
      badge(plainText(s.reviewStatus) || 'Manual Review Required'),
      esc(dateFmt(s.importedAt)),
      '<div class="row-actions">' + actions + '</div>'
    ];
  }));
  return '<div class="panel party-registers"><div class="panel-head"><h3>Previously Uploaded Party Register PDFs</h3></div>' +
    '<p class="muted small">These PDFs are optional. Delete PDF removes only the scanned register and unlinks its page references; Party Master records remain safe.</p>' +
    table + '</div>';
}

