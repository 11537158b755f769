/* ---------------------------------------------------- verification dialog */

function partyVerifyModal(id) {
  var p = partyById(id);
  if (!p) return;
  var shown = function (label, value) {
    return '<dt>' + esc(label) + '</dt><dd>' + esc(plainText(value) || '—') + '</dd>';
  };
  var verified = plainText(p.verifiedBy) || '—';
  if (p.verifiedAt) verified += ' ' + dateFmt(p.verifiedAt);
  var html = '<div class="party-view-head"><div><h3>' + esc(p.name) + '</h3><div class="muted">' +
    esc(plainText(p.code) + ' • Source: ' + (plainText(p.importSource) || 'Manual entry')) + '</div></div>' +
    partyPayBadge(p) + '</div>' +
    '<div class="notice warn"><b>Do not copy-paste from the imported column.</b> Re-enter details from cancelled cheque, passbook, bank confirmation or direct party confirmation. Payment stays blocked until Final Submit.</div>' +
    (partyIsBlacklisted(p) ? '<div class="notice error party-blacklisted"><b>Blacklisted party:</b> payment cannot be allowed. Details may be compared, but Final Submit is refused.</div>' : '') +
    // The values under check stay hidden and the re-entry starts empty, so
    // the person types them from the source document, not from the screen.
    '<div class="grid g2 verify-cols"><div class="panel"><h3>Imported / CSV Details</h3><dl class="summary">' +
    shown('Account No.', partyLastFour(partyImported(p, 'importedAccountNumber', 'accountNumber'))) +
    shown('Source', plainText(p.importSource) || 'Manual entry') +
    '</dl><div class="muted">The other imported values are not shown: re-enter them from the cheque, passbook or bank confirmation.</div></div>' +
    '<div class="panel"><h3>Independent Manual Re-entry</h3><div class="grid g2">' +
    partyField('vHolder', 'Account Holder Name', '', { required: true, noFill: true }) +
    partyField('vAccount', 'Account Number', '', { required: true, noFill: true }) +
    partyField('vIfsc', 'IFSC Code', '', { required: true, noFill: true }) +
    partyField('vBank', 'Bank Name', '', { noFill: true }) +
    partyField('vBranch', 'Branch Name', '', { noFill: true }) +
    partyField('vMobile', 'Mobile Number', '', { numeric: true, noFill: true }) +
    partyField('vLocation', 'Location', '', { noFill: true }) +
    '</div></div></div>' +
    '<div class="field form-gap"><label for="vNotes">Verification Notes / Confirmation Source</label>' +
    '<textarea id="vNotes" rows="2" placeholder="Example: Confirmed from cancelled cheque dated ..., called party on ...">' +
    esc(p.verificationNotes) + '</textarea></div>' +
    '<div class="notice info"><b>Current result:</b> ' + esc(plainText(p.verificationResult) || 'Not compared yet') +
    '<div><b>Bank Details Entered By:</b> ' + esc(plainText(p.bankEnteredBy) || '—') + '</div>' +
    '<div><b>Verified By:</b> ' + esc(verified) + '</div></div>' +
    '<label class="check-line"><input type="checkbox" id="vConfirm"> I independently checked the party/account details and accept responsibility for Final Submit.</label>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
    '<button type="button" class="btn outline" data-act="partyCompare" data-id="' + esc(p.id) + '">Compare &amp; Save</button>' +
    '<button type="button" class="btn green" data-act="partyFinalSubmit" data-id="' + esc(p.id) + '"' +
    (partyIsBlacklisted(p) ? ' disabled' : '') + '>Final Submit Verified</button></div>';
  modal('Manual Bank Verification & Final Submit', html, true);
}

async function submitPartyVerification(id, finalSubmit) {
  var body = {
    manualAccountHolderName: val('vHolder'), manualAccountNumber: val('vAccount'), manualIfsc: val('vIfsc'),
    manualBankName: val('vBank'), manualBranchName: val('vBranch'), manualMobile: val('vMobile'),
    manualLocation: val('vLocation'), notes: val('vNotes'), finalSubmit: !!finalSubmit, confirmed: checked('vConfirm')
  };
  if (!body.manualAccountHolderName || !body.manualAccountNumber || !body.manualIfsc) {
    toast('Account Holder, Account Number and IFSC are required', 'error');
    return;
  }
  if (finalSubmit && !body.confirmed) {
    toast('Tick the independent verification confirmation before Final Submit', 'error');
    return;
  }
  try {
    var reply = await api('/api/party-verify/' + encodeURIComponent(id), { method: 'POST', body: body });
    closeModal();
    await refreshSilent();
    renderPage();
    if (reply && reply.paymentAllowed) toast('Final verification completed. Payment allowed.', 'success');
    else if (reply && reply.mandatoryMatched) toast('Details matched. Final Submit still pending.', 'info');
    else toast('Mismatch found. Payment remains blocked.', 'info');
  } catch (e) {
    toast(e.message, 'error');
  }
}

