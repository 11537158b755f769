// One record in every register whose page lists rows with buttons, for the
// tests that walk every page.
import { apiCall, loginToken } from './helpers.mjs';

async function mustSave(server, token, route, body) {
  const r = await apiCall(server, route, { method: 'POST', body, token });
  if (r.status !== 200) throw new Error(`${route} failed: ${r.status} ${r.text}`);
  return r.json;
}

// One record in each register the pages list with row buttons.
export async function seedEveryRegister(first) {
  const token = await loginToken(first);
  const save = (route, body) => mustSave(first, token, route, body);
  await save('/api/save/work-locations', { code: 'PUN', name: 'Pune Plant', active: true });
  await save('/api/save/employees', { name: 'Ravi Kumar', designation: 'Clerk', status: 'Active', workLocationId: 1 });
  await save('/api/save/employee-exits', { employeeId: 1, exitType: 'Resignation', resignationDate: '2025-04-01',
    lastWorkingDate: '2025-04-30', status: 'Initiated' });
  await save('/api/save/dispatches', { itemName: 'Wheat flour', quantity: 40, unit: 'Kg', dispatchNo: 'MANUAL-9' });
  await save('/api/save/certificates', { name: 'Trade licence', number: 'TL-1', expiryDate: '2030-01-01' });
  await save('/api/audit/save/gst-units', { code: 'MH01', legalName: 'Sharma Traders Pvt Ltd', tradeName: 'Sharma Traders Pune',
    gstin: '27AAACS1234K1Z5', defaultGST: true, active: true });
  await save('/api/audit/save/contractors', { name: 'Deshmukh Builders', gstUnitId: 1 });
  await save('/api/audit/save/document-files', { fileName: 'Site file', head: 'Works', gstUnitId: 1 });
  await save('/api/audit/save/letters', { letterNo: 'L-1', subject: 'Site visit', gstUnitId: 1, documentFileId: 1, letterDate: '2025-04-02' });
  await save('/api/audit/save/tds-deductions', { gstUnitId: 1, month: '2025-04', section: '194C', deducteeName: 'Deshmukh Builders',
    baseAmount: 1000, rate: 1, tdsAmount: 10 });
  await save('/api/audit/save/tds-deposits', { gstUnitId: 1, month: '2025-04', section: '194C', challanNo: 'C-1', amount: 10 });
  await save('/api/audit/save/tds-receivables', { gstUnitId: 1, financialYear: '2025-26', quarter: 'Q1', deductorName: 'Client Ltd',
    tdsAmount: 20 });
  await save('/api/audit/save/bank-accounts', { gstUnitId: 1, bankName: 'State Bank', accountNo: '123456789', ifsc: 'SBIN0000001' });
  await save('/api/audit/save/bank-transactions', { bankAccountId: 1, txnDate: '2025-04-03', description: 'NEFT', debit: 500 });
  await save('/api/audit/save/leaves', { employeeId: 1, leaveType: 'Casual Leave', fromDate: '2025-04-10', toDate: '2025-04-10' });
  await save('/api/enterprise/save/letter', { direction: 'Inward', letterNumber: 'IN-1', subject: 'Tender notice',
    letterDate: '2025-04-04', status: 'Open' });
  await save('/api/enterprise/save/letter', { direction: 'Outward', letterNumber: 'OUT-1', subject: 'Quotation',
    letterDate: '2025-04-05', status: 'Open' });
  await save('/api/enterprise/save/category', { name: 'Licences', code: 'LIC', active: true });
  await save('/api/enterprise/save/printer', { name: 'Front desk', active: true });
  await save('/api/enterprise/save/printtemplate', { module: 'Letters', templateName: 'Plain', active: true });
  await save('/api/vault/save/document', { title: 'Lease deed', category: 'Legal', status: 'Active' });
  await save('/api/save/parties', { name: 'Patil Suppliers', partyType: 'Supplier', status: 'Active' });
}

// A document of the document master, which arrives by upload only.
export function withDocument(store) {
  store.documents = [{ id: 1, title: 'Fire NOC', categoryId: 1, documentNumber: 'NOC-7', expiryDate: '2020-01-01',
    expiryStatus: 'Expired', status: 'Active', versions: [] }];
}
