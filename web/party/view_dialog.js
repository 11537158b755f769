/* ------------------------------------------------------------ view dialog */

function partyView(id) {
  var p = partyById(id);
  if (!p) return;
  var bank = [plainText(p.bankName), plainText(p.branchName)].filter(Boolean).join(' - ');
  var row = function (label, value) {
    return '<dt>' + esc(label) + '</dt><dd>' + esc(plainText(value) || '—') + '</dd>';
  };
  var html = '<div class="party-view-head"><div><h3>' + esc(p.name) + '</h3><div class="muted">' +
    esc(plainText(p.code) + ' • ' + plainText(p.partyType)) + '</div></div>' + partyPayBadge(p) + '</div>' +
    '<div class="stats">' +
    statBox('Mobile', plainText(p.mobile) || '—', '') +
    statBox('Location', plainText(p.location) || plainText(p.village) || '—', '') +
    statBox('Verification', plainText(p.verification) || 'Pending', '') +
    '</div><h4 class="form-section">Final Bank Details</h4><dl class="summary">' +
    row('Account Holder', p.accountHolderName) + row('Account Number', p.accountNumber) + row('IFSC', p.ifsc) +
    row('Bank / Branch', bank) + '</dl>' +
    '<div class="notice ' + (p.paymentAllowed ? 'success' : 'error') + '"><b>Payment Control:</b> ' +
    (p.paymentAllowed ? 'Payment is allowed only to this final-submitted account.'
      : 'PAYMENT BLOCKED — complete manual match and Final Submit.') +
    (p.verificationResult ? '<div>' + esc(p.verificationResult) + '</div>' : '') + '</div>' +
    (plainText(p.bankProof) ? '<p>' + partyButton('Open Bank Proof', 'partyOpenProof', p.id, 'outline') + '</p>' : '') +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Close</button>' +
    partyButton('Print Bank Details', 'partyPrint', p.id, 'outline') +
    (partyCanEdit() ? partyButton('Manual Verify', 'partyVerifyFromEdit', p.id, 'outline') +
      partyButton('Edit Draft', 'partyEditFromView', p.id, 'primary') : '') + '</div>';
  modal('Party Details', html, true);
}

