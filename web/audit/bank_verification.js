/* ------------------------------------------------------- bank verification */

var VERIFICATION_STATUSES = ['Pending', 'Verified', 'Issue Found', 'Not in Books', 'Duplicate'];

function bankAuditPage() {
  return auditPage(bankAuditPageBody());
}

function bankAuditPageBody() {
  var edit = accountsCanEdit();
  var accounts = auditArr('bankAccounts');
  var cards = accounts.length ? '<div class="bank-strip">' + accounts.map(function (a) {
    return '<div class="bank-card"><div class="bank-card-name">' + esc(a.bankName) + '</div>' +
      '<div class="bank-card-holder">' + esc(a.accountName || unitName(a.gstUnitId)) + '</div>' +
      '<div class="bank-card-no">' + esc(a.accountNo) + ' • ' + esc(a.ifsc) + '</div>' +
      (edit ? actBtn('Edit', 'audBankEdit', a.id, 'bank-card-edit') : '') + '</div>';
  }).join('') + '</div>'
    : '<div class="notice warn">Add at least one bank account before importing a statement.</div>';
  var txns = auditArr('bankTransactions').slice().sort(function (a, b) {
    var x = plainText(a.txnDate), y = plainText(b.txnDate);
    return x < y ? 1 : x > y ? -1 : 0;
  });
  var row = function (t) {
    return [
      dateCell(t.txnDate), esc(bankName(t.bankAccountId)), twoLine(esc(t.description), esc(t.reference)),
      amountOrDash(t.debit, 'debit'), amountOrDash(t.credit, 'credit'), amountCell(t.balance),
      twoLine(dash(t.partyName), esc(t.ledgerName)), dash(t.voucherNo), badge(t.verificationStatus || 'Pending'),
      edit ? rowActions([actBtn('Verify', 'audTxnVerify', t.id, 'outline'), actBtn('Delete', 'audTxnDelete', t.id, 'danger')]) : ''
    ];
  };
  var tools = exportButton('bank', 'Export Verified Sheet') + (edit
    ? primaryBtn('+ Bank Account', 'audBankAdd', undefined, '') +
      importButton('bank', 'Import Statement', 'Import Bank Statement', true, false, true, 'primary') : '');
  return pageHead('Bank Statement Verification',
    'Import daily statement PDF/Excel/CSV, create month-wise transaction sheet, then enter party, ledger and voucher details beside each bank entry.',
    tools) + cards +
    limitedTable('audBankTransactions', '', ['Date', 'Bank', 'Description / Ref', 'Debit', 'Credit', 'Balance', 'Party / Ledger',
      'Voucher', 'Status', 'Actions'], txns, row);
}

function bankAccountModal(id) {
  var a = id ? byId(auditArr('bankAccounts'), id) : null;
  var r = a || { id: 0, gstUnitId: firstActiveUnitId() };
  var html = '<div class="grid g3">' +
    fSelectRaw('GST Company', 'baUnit', unitOptions(r.gstUnitId)) +
    fText('Bank Name', 'baBank', r.bankName) +
    fText('Account Name', 'baName', r.accountName) +
    fText('Account Number', 'baNo', r.accountNo) +
    fText('IFSC', 'baIfsc', r.ifsc) +
    fText('Opening Balance', 'baOpening', numberText(r.openingBalance), { type: 'number', step: '0.01' }) + '</div>' +
    dialogActions(primaryBtn('Save Bank Account', 'audBankSave', r.id));
  modal(a ? 'Edit Bank Account' : 'Add Bank Account', html, true);
}

function saveBankAccount(b) {
  return auditSave('bank-accounts', {
    id: idOf(b), gstUnitId: num('baUnit'), bankName: val('baBank'), accountName: val('baName'), accountNo: val('baNo'),
    ifsc: val('baIfsc').toUpperCase(), openingBalance: num('baOpening'), active: true, createdAt: '', updatedAt: ''
  });
}

function verifyModal(id) {
  var t = byId(auditArr('bankTransactions'), id);
  if (!t) return;
  var html = '<div class="notice info"><div><b>' + esc(t.description) + '</b></div><div>' +
    esc(dateFmt(t.txnDate)) + ' • Debit ' + esc(auditMoney(t.debit)) + ' • Credit ' + esc(auditMoney(t.credit)) +
    ' • Balance ' + esc(auditMoney(t.balance)) + '</div></div>' +
    '<div class="grid g3">' +
    fText('Party Name', 'btParty', t.partyName) +
    fText('Ledger Name', 'btLedger', t.ledgerName) +
    fText('Voucher No', 'btVoucher', t.voucherNo) +
    fSelect('Verification Status', 'btStatus', VERIFICATION_STATUSES, t.verificationStatus || 'Pending') +
    fText('Issue', 'btIssue', t.issue, { span: true }) +
    fArea('Remarks', 'btRemarks', t.remarks, { rows: 2 }) + '</div>' +
    dialogActions(primaryBtn('Save Verification', 'audTxnSave', t.id));
  modal('Verify Bank Transaction', html, true);
}

function saveVerification(b) {
  var t = byId(auditArr('bankTransactions'), idOf(b));
  if (!t) return false;
  var body = {};
  Object.keys(t).forEach(function (k) { body[k] = t[k]; });
  body.partyName = val('btParty');
  body.ledgerName = val('btLedger');
  body.voucherNo = val('btVoucher');
  body.verificationStatus = val('btStatus');
  body.issue = val('btIssue');
  body.remarks = val('btRemarks');
  return auditSave('bank-transactions', body);
}

