/* ----------------------------------------------------------- party dialog */

function partyField(id, label, value, attrs) {
  return '<div class="field"><label for="' + id + '"' + (attrs && attrs.required ? ' class="req"' : '') + '>' +
    esc(label) + '</label><input id="' + id + '" type="text" value="' + esc(value) + '"' +
    (attrs && attrs.placeholder ? ' placeholder="' + esc(attrs.placeholder) + '"' : '') +
    (attrs && attrs.numeric ? ' inputmode="numeric"' : '') +
    (attrs && attrs.max ? ' maxlength="' + attrs.max + '"' : '') +
    (attrs && attrs.noFill ? ' autocomplete="off"' : '') + '></div>';
}

function partySelect(id, label, items, value) {
  return '<div class="field"><label for="' + id + '">' + esc(label) + '</label><select id="' + id + '">' +
    opts(items, value) + '</select></div>';
}

function partyModal(id) {
  var stored = id ? partyById(id) : null;
  var p = stored || { partyType: 'Vendor / Supplier', status: 'On Hold', state: 'Bihar' };
  var proof = stored && plainText(stored.bankProof);
  var html = '<input type="hidden" id="pId" value="' + esc(stored ? stored.id : 0) + '">' +
    '<h4 class="form-section">Identity &amp; Contact</h4><div class="grid g3">' +
    partyField('pCode', 'Party Code', p.code, { placeholder: 'Auto if blank' }) +
    partySelect('pType', 'Party Type', PARTY_TYPES, p.partyType) +
    partyField('pName', 'Party Name', p.name, { required: true }) +
    partyField('pContact', 'Contact Person', p.contactPerson) +
    partyField('pMobile', 'Mobile Number', p.mobile, { numeric: true }) +
    partyField('pAltMobile', 'Alternate Mobile', p.alternateMobile, { numeric: true }) +
    partyField('pEmail', 'Email', p.email) +
    partyField('pPan', 'PAN', p.pan) +
    partyField('pGstin', 'GSTIN', p.gstin, { max: 15 }) +
    '</div><h4 class="form-section">Location &amp; Address</h4><div class="grid g3">' +
    partyField('pLocation', 'Location / Work Site', p.location) +
    partyField('pVillage', 'Village', p.village) +
    partyField('pPostOffice', 'Post Office', p.postOffice) +
    partyField('pPoliceStation', 'Police Station', p.policeStation) +
    partyField('pDistrict', 'District', p.district) +
    partyField('pState', 'State', plainText(p.state)) +
    partyField('pPin', 'PIN Code', p.pin, { numeric: true, max: 6 }) +
    '</div><h4 class="form-section">Bank Details from Excel / Source</h4><div class="grid g3">' +
    partyField('pHolder', 'Account Holder Name', p.accountHolderName) +
    partyField('pAccount', 'Account Number', p.accountNumber) +
    partyField('pIfsc', 'IFSC Code', p.ifsc) +
    partyField('pBank', 'Bank Name', p.bankName) +
    partyField('pBranch', 'Branch Name', p.branchName) +
    partyField('pUpi', 'UPI ID', p.upiId) +
    '</div><div class="grid g3 form-gap">' +
    partySelect('pStatus', 'Party Status', PARTY_STATUSES, p.status) +
    partyField('pSourceRef', 'Source Reference', p.sourceReference, { placeholder: 'Excel file / project / register' }) +
    '<div class="field"><label for="pNotes">Notes</label><textarea id="pNotes" rows="2">' + esc(p.notes) + '</textarea></div>' +
    '</div><div class="file-box"><label for="pProof" class="lbl">Optional Bank Proof / Cancelled Cheque</label>' +
    '<input id="pProof" type="file" accept=".pdf,.png,.jpg,.jpeg">' +
    (proof ? '<div class="file-links">' + partyButton('Open proof', 'partyOpenProof', stored.id, 'ghost') +
      partyButton('Remove proof', 'partyRemoveProof', stored.id, 'danger') + '</div>' : '') +
    '</div><div class="notice warn">Saving or changing Account Holder, Account Number, IFSC, Bank or Mobile automatically blocks payment and requires a fresh manual match and Final Submit.</div>' +
    '<div class="actions"><button type="button" class="btn ghost" data-close-modal>Cancel</button>' +
    (stored ? partyButton('Manual Verify', 'partyVerifyFromEdit', stored.id, 'outline') : '') +
    '<button type="button" class="btn primary" data-act="partySave">Save Draft</button></div>';
  modal(stored ? 'Edit Party Details' : 'Add Party Details', html, true);
}

function partyBody(id, stored) {
  var keep = stored || {};
  return {
    id: id,
    code: val('pCode'), partyType: val('pType'), name: val('pName'), contactPerson: val('pContact'),
    mobile: val('pMobile'), alternateMobile: val('pAltMobile'), email: val('pEmail'),
    location: val('pLocation'), village: val('pVillage'), postOffice: val('pPostOffice'),
    policeStation: val('pPoliceStation'), district: val('pDistrict'), state: val('pState'), pin: val('pPin'),
    accountHolderName: val('pHolder'), accountNumber: val('pAccount'), ifsc: val('pIfsc'), bankName: val('pBank'),
    branchName: val('pBranch'), upiId: val('pUpi'), pan: val('pPan'), gstin: val('pGstin'),
    verification: '', status: val('pStatus'),
    // The dialog does not show the register link, so it sends back what is stored.
    sourceRegisterId: Number(keep.sourceRegisterId) || 0, sourcePage: Number(keep.sourcePage) || 0,
    sourceReference: val('pSourceRef'), bankProof: '',
    importedAccountHolderName: '', importedAccountNumber: '', importedIfsc: '', importedBankName: '',
    importedBranchName: '', importedMobile: '', importedLocation: '', importSource: '',
    manualAccountHolderName: '', manualAccountNumber: '', manualIfsc: '', manualBankName: '', manualBranchName: '',
    manualMobile: '', manualLocation: '',
    verificationResult: '', verificationNotes: '', verifiedBy: '', verifiedAt: '',
    finalSubmitted: false, paymentAllowed: false,
    notes: val('pNotes'), createdAt: '', updatedAt: ''
  };
}

async function saveParty(button) {
  var layer = topModal();
  var name = val('pName');
  if (!name) { toast('Party name is required', 'error'); return; }
  var id = Number(val('pId')) || 0;
  var body = partyBody(id, id ? partyById(id) : null);
  await busyButton(button, async function () {
    try {
      await api('/api/save/parties', { method: 'POST', body: body });
      await refreshSilent();
      var saved = id ? partyById(id) : null;
      if (!id) {
        var want = name.toLowerCase();
        partyList().forEach(function (p) {
          if (plainText(p.name).toLowerCase() === want && (!saved || Number(p.id) > Number(saved.id))) saved = p;
        });
      }
      // A retry after a failed upload then updates this party instead of adding another.
      var idField = elById('pId');
      if (saved && idField) idField.value = String(saved.id);
      var file = elById('pProof');
      if (saved && file && file.files && file.files.length) await uploadAttachment('parties', saved.id);
      if (layer && layer.isConnected) { if (topModal() === layer) closeModal(); else layer.remove(); }
      await refreshSilent();
      renderPage();
      toast('Party draft saved. Manual bank verification is required.');
    } catch (e) {
      toast(e.message, 'error');
    }
  });
}

async function removePartyBankProof(id) {
  if (!window.confirm(trText('Remove this bank proof file? Party details will remain.'))) return;
  try {
    await api('/api/party-bank-proof-delete/' + encodeURIComponent(id), { method: 'DELETE' });
    closeModal();
    await refreshSilent();
    renderPage();
    toast('Bank proof removed');
  } catch (e) {
    toast(e.message, 'error');
  }
}

