/* Quillmark interface: the Hindi layer. Pages are always drawn in English;
   in Hindi mode a pass over the drawn text swaps each text that is a
   dictionary entry for its Hindi text, then texts that carry a number, then
   a few fragments inside longer texts. Values sent to the server (inputs,
   option values, text areas) are never touched. Plain script: it reads the
   shell's `state` at call time and loads beside app.js. */
'use strict';

// English text (the exact, trimmed text of one text node or attribute) to
// Hindi. Where an English text is listed twice, the later one holds.
var HINDI_ENTRIES = [
  // navigation group captions
  ['WORKSPACE', 'कार्यस्थल'],
  ['COMPANY & FILES', 'कंपनी और फाइलें'],
  ['ACCOUNTS & AUDIT', 'लेखा और ऑडिट'],
  ['PEOPLE & PAYROLL', 'कर्मचारी और वेतन'],
  ['OPERATIONS', 'संचालन'],
  ['SYSTEM', 'सिस्टम'],

  // navigation labels
  ['Dashboard', 'डैशबोर्ड'],
  ['GST Companies', 'GST कंपनियाँ'],
  ['Contractors', 'ठेकेदार'],
  ['Document Files', 'दस्तावेज़ फाइलें'],
  ['Letter Register', 'पत्र रजिस्टर'],
  ['Certificates', 'प्रमाणपत्र'],
  ['GST 2B Reconciliation', 'GST 2B मिलान'],
  ['TDS Deducted & Deposit', 'TDS कटौती और जमा'],
  ['26AS / TDS Receivable', '26AS / TDS प्राप्य'],
  ['Bank Verification', 'बैंक सत्यापन'],
  ['Employees', 'कर्मचारी'],
  ['Attendance', 'उपस्थिति'],
  ['Staff Leave', 'कर्मचारी अवकाश'],
  ['Salary Slips', 'वेतन पर्ची'],
  ['Dispatch', 'डिस्पैच'],
  ['Reports', 'रिपोर्ट'],
  ['Issue Centre', 'समस्या केंद्र'],
  ['Users & Roles', 'उपयोगकर्ता और भूमिकाएँ'],
  ['Backup & Restore', 'बैकअप और रिस्टोर'],
  ['Settings', 'सेटिंग्स'],
  ['About', 'परिचय'],

  // page titles and headings
  ['Document & Letter Management', 'दस्तावेज़ और पत्र प्रबंधन'],
  ['Certificate & Renewal Tracker', 'प्रमाणपत्र और नवीनीकरण ट्रैकर'],
  ['Employee Master', 'कर्मचारी मास्टर'],
  ['Attendance Management', 'उपस्थिति प्रबंधन'],
  ['Salary Slip Generator', 'वेतन पर्ची जनरेटर'],
  ['Shipping & Dispatch', 'शिपिंग और डिस्पैच'],
  ['Reports & Exports', 'रिपोर्ट और एक्सपोर्ट'],
  ['Notifications', 'सूचनाएँ'],
  ['Company Settings', 'कंपनी सेटिंग्स'],
  ['About Quillmark', 'Quillmark के बारे में'],
  ['GST Company / Registration Master', 'GST कंपनी / पंजीकरण मास्टर'],
  ['Contractor Master', 'ठेकेदार मास्टर'],
  ['Document File Master', 'दस्तावेज़ फाइल मास्टर'],
  ['Letter Dispatch & Receiving Register', 'पत्र प्रेषण और प्राप्ति रजिस्टर'],
  ['TDS Deducted & Deposit Matching', 'TDS कटौती और जमा मिलान'],
  ['26AS / TDS Receivable Mapping', '26AS / TDS प्राप्य मैपिंग'],
  ['Bank Statement Verification', 'बैंक स्टेटमेंट सत्यापन'],
  ['Staff Leave Management', 'कर्मचारी अवकाश प्रबंधन'],
  ['Quillmark Dashboard', 'क्विलमार्क डैशबोर्ड'],
  ['DOCUMENT CONTROL', 'दस्तावेज़ नियंत्रण'],
  ['Document Vault', 'दस्तावेज़ वॉल्ट'],
  ['Compliance Automation', 'अनुपालन ऑटोमेशन'],
  ['Document Vault & Digital Records', 'दस्तावेज़ वॉल्ट और डिजिटल रिकॉर्ड'],
  ['Compliance Automation & Alerts', 'अनुपालन ऑटोमेशन और अलर्ट'],

  // sign-in and create-user screens
  ['Welcome Back', 'फिर से स्वागत है'],
  ['Username', 'यूज़रनेम'],
  ['Password', 'पासवर्ड'],
  ['Enter username', 'यूज़रनेम दर्ज करें'],
  ['Enter password', 'पासवर्ड दर्ज करें'],
  ['SHOW', 'दिखाएँ'],
  ['SIGN IN', 'साइन इन करें'],
  ['＋ CREATE NEW USER', '＋ नया उपयोगकर्ता बनाएँ'],
  ['Forgot your password?', 'पासवर्ड भूल गए?'],
  ['Create New User', 'नया उपयोगकर्ता बनाएँ'],
  ['Saved Company Name', 'सेव किया गया कंपनी नाम'],
  ['Company Verification', 'कंपनी सत्यापन'],
  ['Full Name', 'पूरा नाम'],
  ['New Username', 'नया यूज़रनेम'],
  ['New Password', 'नया पासवर्ड'],
  ['Confirm Password', 'पासवर्ड की पुष्टि करें'],
  ['CREATE USER', 'उपयोगकर्ता बनाएँ'],
  ['← BACK TO LOGIN', '← लॉगिन पर वापस'],
  ['Enter the exact name saved in Settings', 'सेटिंग्स में सेव किया गया सटीक नाम दर्ज करें'],
  ['New user full name', 'नए उपयोगकर्ता का पूरा नाम'],
  ['minimum 4 characters', 'कम से कम 4 अक्षर'],
  ['User created successfully.', 'उपयोगकर्ता सफलतापूर्वक बनाया गया।'],
  ['Sign in to manage your complete office operations.', 'अपने पूरे कार्यालय का काम संभालने के लिए साइन इन करें।'],
  ['Verify the saved company details to create a new Admin user. Existing records will remain safe.',
    'नया Admin उपयोगकर्ता बनाने के लिए सेव किए गए कंपनी विवरण सत्यापित करें। मौजूदा रिकॉर्ड सुरक्षित रहेंगे।'],
  ['Verify the saved company details to recover access or add a new operator.',
    'पहुँच वापस पाने या नया ऑपरेटर जोड़ने के लिए सेव किए गए कंपनी विवरण सत्यापित करें।'],
  ['Any one saved value — PAN, GSTIN, phone number, company code or email — verifies the company. The new account is created with the Admin role.',
    'सेव किया गया कोई भी एक मान — PAN, GSTIN, फोन नंबर, कंपनी कोड या ईमेल — कंपनी का सत्यापन करता है। नया खाता Admin भूमिका के साथ बनता है।'],
  ['Select Back to Login and sign in with the new password.', 'लॉगिन पर वापस चुनें और नए पासवर्ड से साइन इन करें।'],

  // setup wizard
  ['Welcome to Quillmark', 'Quillmark में आपका स्वागत है'],
  ['Create Super Admin', 'सुपर एडमिन बनाएँ'],
  ['Confirm Office Setup', 'ऑफिस सेटअप की पुष्टि करें'],
  ['CONTINUE →', 'जारी रखें →'],
  ['REVIEW SETUP →', 'सेटअप की समीक्षा →'],
  ['COMPLETE SETUP', 'सेटअप पूरा करें'],
  ['← BACK', '← वापस'],
  ['Company', 'कंपनी'],
  ['Administrator', 'प्रशासक'],
  ['Not set', 'सेट नहीं'],
  ['Administrator Full Name', 'प्रशासक का पूरा नाम'],
  ['Administrator name', 'प्रशासक का नाम'],
  ['Enter your company details. They appear on letters, slips and printed registers.',
    'अपनी कंपनी का विवरण दर्ज करें। यह पत्रों, पर्चियों और छपे रजिस्टरों पर दिखता है।'],
  ['This account manages users, settings and backups.', 'यह खाता उपयोगकर्ताओं, सेटिंग्स और बैकअप का प्रबंधन करता है।'],
  ['Use at least 8 characters with uppercase, lowercase and a number. No default password is created.',
    'कम से कम 8 अक्षर रखें, जिनमें बड़ा अक्षर, छोटा अक्षर और एक अंक हो। कोई डिफॉल्ट पासवर्ड नहीं बनाया जाता।'],
  ['Check the details before the workspace is created.', 'वर्कस्पेस बनने से पहले विवरण जाँच लें।'],
  ['The software will start with an offline local database. Existing data is never overwritten by an update.',
    'सॉफ्टवेयर ऑफलाइन लोकल डेटाबेस के साथ शुरू होगा। अपडेट से मौजूदा डेटा कभी नहीं बदलता।'],

  // reset screen
  ['Reset Super Admin Password', 'सुपर एडमिन पासवर्ड रीसेट करें'],
  ['Super Admin Username', 'सुपर एडमिन यूज़रनेम'],
  ['Enter existing username', 'मौजूदा यूज़रनेम दर्ज करें'],
  ['RESET PASSWORD', 'पासवर्ड रीसेट करें'],
  ['Recovery mode changes only the Super Admin password. Office records remain safe.',
    'रिकवरी मोड केवल सुपर एडमिन का पासवर्ड बदलता है। कार्यालय के रिकॉर्ड सुरक्षित रहते हैं।'],
  ['Use at least 8 characters with uppercase, lowercase and number.',
    'कम से कम 8 अक्षर रखें, जिनमें बड़ा अक्षर, छोटा अक्षर और अंक हो।'],

  // frame and brand panel
  ['Sign Out', 'साइन आउट'],
  ['One office.', 'एक कार्यालय।'],
  ['Every record in its place.', 'हर रिकॉर्ड अपनी जगह पर।'],
  ['Documents, certificates and renewals, staff and payroll, GST and TDS audit, letters and dispatch — kept on this computer, ready to print, export and back up.',
    'दस्तावेज़, प्रमाणपत्र और नवीनीकरण, कर्मचारी और वेतन, GST और TDS ऑडिट, पत्र और डिस्पैच — इसी कंप्यूटर पर, प्रिंट, एक्सपोर्ट और बैकअप के लिए तैयार।'],
  ['Offline Desktop', 'ऑफलाइन डेस्कटॉप'],
  ['Secure Login', 'सुरक्षित लॉगिन'],
  ['Print & PDF', 'प्रिंट और PDF'],
  ['CSV Export', 'CSV एक्सपोर्ट'],

  // company settings
  ['Company Profile', 'कंपनी प्रोफाइल'],
  ['Company Name', 'कंपनी का नाम'],
  ['Company Code', 'कंपनी कोड'],
  ['Phone', 'फोन'],
  ['Email', 'ईमेल'],
  ['Website', 'वेबसाइट'],
  ['PAN', 'PAN'],
  ['GSTIN', 'GSTIN'],
  ['Letter Prefix', 'पत्र प्रीफिक्स'],
  ['Dispatch Prefix', 'डिस्पैच प्रीफिक्स'],
  ['Registered Office Address', 'पंजीकृत कार्यालय पता'],
  ['Application Language', 'एप्लिकेशन की भाषा'],
  ['English', 'अंग्रेज़ी'],
  ['Hindi', 'हिन्दी'],
  ['Save Company Settings', 'कंपनी सेटिंग्स सेव करें'],
  ['Language changed successfully', 'भाषा सफलतापूर्वक बदली गई'],
  ['Company profile, language, module switches, vault, printing, matching and salary slip options.',
    'कंपनी प्रोफाइल, भाषा, मॉड्यूल स्विच, वॉल्ट, प्रिंटिंग, मिलान और वेतन पर्ची के विकल्प।'],
  ['Disabled modules disappear from navigation. Existing data remains safe and becomes visible again when re-enabled.',
    'बंद किए गए मॉड्यूल नेविगेशन से हट जाते हैं। मौजूदा डेटा सुरक्षित रहता है और दोबारा चालू करने पर फिर दिखता है।'],

  // users, dialogs and common actions
  ['Add User', 'उपयोगकर्ता जोड़ें'],
  ['Edit User', 'उपयोगकर्ता संपादित करें'],
  ['Role', 'भूमिका'],
  ['Status', 'स्थिति'],
  ['Active', 'सक्रिय'],
  ['Inactive', 'निष्क्रिय'],
  ['Last Login', 'अंतिम लॉगिन'],
  ['Actions', 'कार्रवाई'],
  ['Save User', 'उपयोगकर्ता सेव करें'],
  ['Cancel', 'रद्द करें'],
  ['Edit', 'संपादित करें'],
  ['Delete', 'हटाएँ'],
  ['Open', 'खोलें'],
  ['Save', 'सेव करें'],
  ['Close', 'बंद करें'],
  ['Update', 'अपडेट करें'],
  ['Search', 'खोजें'],
  ['Refresh', 'रिफ्रेश'],
  ['↻ Refresh', '↻ रिफ्रेश'],
  ['↻ Recheck All', '↻ सब दोबारा जाँचें'],
  ['Download CSV', 'CSV डाउनलोड करें'],
  ['Export CSV', 'CSV एक्सपोर्ट करें'],
  ['Import', 'इम्पोर्ट'],
  ['Print', 'प्रिंट'],
  ['Clean PDF', 'साफ PDF'],
  ['Add', 'जोड़ें'],
  ['Verify', 'सत्यापित करें'],
  ['Fix / Review', 'सुधारें / समीक्षा'],
  ['Review entries', 'प्रविष्टियों की समीक्षा'],
  ['DELETE', 'हटाएँ'],

  // messages and empty states
  ['No records found', 'कोई रिकॉर्ड नहीं मिला'],
  ['No pending notifications.', 'कोई लंबित सूचना नहीं।'],
  ['No pending issue.', 'कोई लंबित समस्या नहीं।'],
  ['Record saved successfully', 'रिकॉर्ड सफलतापूर्वक सेव हुआ'],
  ['Record deleted', 'रिकॉर्ड हटाया गया'],
  ['Data refreshed', 'डेटा रिफ्रेश हो गया'],
  ['Delete this record permanently?', 'क्या यह रिकॉर्ड हमेशा के लिए हटाना है?'],
  ['Your role cannot access this module', 'आपकी भूमिका को इस मॉड्यूल की अनुमति नहीं है'],
  ['Your role does not allow this action', 'आपकी भूमिका इस कार्य की अनुमति नहीं देती'],
  ['Request failed', 'अनुरोध विफल रहा'],
  ['Download failed', 'डाउनलोड विफल रहा'],
  ['Unable to open file', 'फाइल नहीं खुल सकी'],
  ['Unable to create print view', 'प्रिंट व्यू नहीं बन सका'],

  // column names, options and status words
  ['Date', 'तारीख'],
  ['Month', 'महीना'],
  ['Period', 'अवधि'],
  ['Name', 'नाम'],
  ['Code', 'कोड'],
  ['Type', 'प्रकार'],
  ['Category', 'श्रेणी'],
  ['Subject', 'विषय'],
  ['Priority', 'प्राथमिकता'],
  ['Normal', 'सामान्य'],
  ['Urgent', 'अत्यावश्यक'],
  ['Pending', 'लंबित'],
  ['Closed', 'बंद'],
  ['Replied', 'उत्तर दिया'],
  ['Sent', 'भेजा गया'],
  ['Not Sent', 'नहीं भेजा गया'],
  ['Present', 'उपस्थित'],
  ['Absent', 'अनुपस्थित'],
  ['Half-day', 'आधा दिन'],
  ['Leave', 'अवकाश'],
  ['Late', 'देर से'],
  ['Approved', 'स्वीकृत'],
  ['Rejected', 'अस्वीकृत'],
  ['Cancelled', 'रद्द'],
  ['Delivered', 'पहुँच गया'],
  ['Dispatched', 'भेज दिया गया'],
  ['Verified', 'सत्यापित'],
  ['Issue Found', 'समस्या मिली'],
  ['Duplicate', 'डुप्लिकेट'],
  ['Not in Books', 'बही में नहीं'],
  ['Mapped', 'मैप किया गया'],
  ['Mapping Pending', 'मैपिंग लंबित'],
  ['Matched', 'मिलान हुआ'],
  ['Matched Later', 'बाद में मिलान हुआ'],
  ['Missing in 2B', '2B में नहीं'],
  ['Missing in GSTR-2B', 'GSTR-2B में नहीं'],
  ['Not in Purchase Register', 'खरीद रजिस्टर में नहीं'],
  ['Received / Closed', 'प्राप्त / बंद'],
  ['Received / Acknowledged', 'प्राप्त / पावती मिली'],
  ['Sent / Pending Receipt', 'भेजा गया / प्राप्ति लंबित'],
  ['Draft', 'ड्राफ्ट'],
  ['Incoming', 'आवक'],
  ['Outgoing', 'जावक'],
  ['Internal', 'आंतरिक'],
  ['Legal', 'कानूनी'],
  ['Government', 'सरकारी'],
  ['Official', 'आधिकारिक'],
  ['Other', 'अन्य'],
  ['Vendor', 'विक्रेता'],
  ['Contractor', 'ठेकेदार'],
  ['Courier', 'कूरियर'],
  ['By Hand', 'हाथ से'],
  ['Registered Post', 'रजिस्टर्ड पोस्ट'],
  ['Speed Post', 'स्पीड पोस्ट'],
  ['WhatsApp', 'WhatsApp'],

  // dashboard, Issue Centre and report figures
  ['GST Registrations', 'GST पंजीकरण'],
  ['Company-wise records', 'कंपनी-वार रिकॉर्ड'],
  ['Pending Letter Receipts', 'लंबित पत्र प्राप्तियाँ'],
  ['Dispatch / receiving', 'प्रेषण / प्राप्ति'],
  ['Bills Missing in 2B', '2B में न मिले बिल'],
  ['TDS Issues', 'TDS समस्याएँ'],
  ['Bank Pending', 'बैंक लंबित'],
  ['Party verification', 'पार्टी सत्यापन'],
  ['Leave Pending', 'अवकाश लंबित'],
  ['Staff approval', 'कर्मचारी स्वीकृति'],
  ['Active Employees', 'सक्रिय कर्मचारी'],
  ['Net Payroll', 'कुल शुद्ध वेतन'],
  ['All records', 'सभी रिकॉर्ड'],
  ['Registrations', 'पंजीकरण'],
  ['Employee master', 'कर्मचारी मास्टर'],
  ['Verification', 'सत्यापन'],
  ['Imported records', 'इम्पोर्ट किए गए रिकॉर्ड'],
  ['Purchase Bills', 'खरीद बिल'],
  ['2B Not in Books', '2B बही में नहीं'],
  ['TDS Deducted', 'TDS कटौती'],
  ['TDS Deposited', 'TDS जमा'],
  ['TDS Receivable', 'TDS प्राप्य'],
  ['Bill Mapping Pending', 'बिल मैपिंग लंबित'],
  ['Issues', 'समस्याएँ'],
  ['Accounts & Compliance Issues', 'लेखा और अनुपालन समस्याएँ'],
  ['Open Issue Centre', 'समस्या केंद्र खोलें'],
  ['Recent Activity', 'हाल की गतिविधि'],
  ['No recent activity.', 'हाल की कोई गतिविधि नहीं।'],
  ['Open issues, renewals and compliance figures across the whole office.',
    'पूरे कार्यालय की खुली समस्याएँ, नवीनीकरण और अनुपालन के आँकड़े।'],
  ['Download office, GST, TDS, bank and leave working in Excel-compatible CSV format.',
    'ऑफिस, GST, TDS, बैंक और अवकाश का काम Excel में खुलने वाले CSV प्रारूप में डाउनलोड करें।'],
  ['All GST, TDS, bank, leave, renewal and letter follow-up issues in one place.',
    'GST, TDS, बैंक, अवकाश, नवीनीकरण और पत्र फॉलो-अप की सभी समस्याएँ एक ही जगह।'],

  // GST companies, contractors and document files
  ['Add GST Company', 'GST कंपनी जोड़ें'],
  ['Edit GST Company', 'GST कंपनी संपादित करें'],
  ['Legal Name', 'कानूनी नाम'],
  ['Trade Name', 'व्यापारिक नाम'],
  ['State', 'राज्य'],
  ['Address', 'पता'],
  ['Letter Number Prefix', 'पत्र संख्या प्रीफिक्स'],
  ['Save GST Company', 'GST कंपनी सेव करें'],
  ['Add Contractor', 'ठेकेदार जोड़ें'],
  ['Edit Contractor', 'ठेकेदार संपादित करें'],
  ['GST Company', 'GST कंपनी'],
  ['Company / Trade Name', 'कंपनी / व्यापारिक नाम'],
  ['Contact Person', 'संपर्क व्यक्ति'],
  ['Work Details', 'कार्य विवरण'],
  ['Save Contractor', 'ठेकेदार सेव करें'],
  ['Create Document File', 'दस्तावेज़ फाइल बनाएँ'],
  ['Edit Document File', 'दस्तावेज़ फाइल संपादित करें'],
  ['File Name', 'फाइल का नाम'],
  ['File Code', 'फाइल कोड'],
  ['Document Head', 'दस्तावेज़ शीर्षक'],
  ['Description', 'विवरण'],
  ['Save Document File', 'दस्तावेज़ फाइल सेव करें'],
  ['Select document file', 'दस्तावेज़ फाइल चुनें'],
  ['Select a file', 'फाइल चुनें'],
  ['This heading will show inside the file', 'यह शीर्षक फाइल के अंदर दिखेगा'],
  ['Single-GST mode automatically uses the default GST. Multi-GST mode keeps purchases and GSTR-2B strictly separated by registration.',
    'सिंगल-GST मोड अपने आप डिफॉल्ट GST लेता है। मल्टी-GST मोड खरीद और GSTR-2B को पंजीकरण के अनुसार पूरी तरह अलग रखता है।'],
  ['Separate contractor-wise document files and correspondence.', 'ठेकेदार-वार अलग दस्तावेज़ फाइलें और पत्राचार।'],
  ['Create separate named files with a fixed document head for every GST company and contractor.',
    'हर GST कंपनी और ठेकेदार के लिए तय दस्तावेज़ शीर्षक वाली अलग नाम की फाइलें बनाएँ।'],

  // letter register
  ['Add Letter Record', 'पत्र रिकॉर्ड जोड़ें'],
  ['Edit Letter Record', 'पत्र रिकॉर्ड संपादित करें'],
  ['Letter No / Company', 'पत्र संख्या / कंपनी'],
  ['Letter Number', 'पत्र संख्या'],
  ['Letter Date', 'पत्र की तारीख'],
  ['Direction', 'दिशा'],
  ['Head / Subject', 'शीर्षक / विषय'],
  ['Sent To / Details', 'किसे भेजा / विवरण'],
  ['Taken By', 'ले जाने वाला'],
  ['Receiving', 'प्राप्ति'],
  ['Receiving Person', 'प्राप्तकर्ता'],
  ['Receiving Date', 'प्राप्ति की तारीख'],
  ['Acknowledgement No', 'पावती संख्या'],
  ['Follow-up Date', 'फॉलो-अप की तारीख'],
  ['Sending Mode', 'भेजने का तरीका'],
  ['Receiving Details', 'प्राप्ति विवरण'],
  ['Letter Attachment', 'पत्र संलग्नक'],
  ['Receiving Proof', 'प्राप्ति प्रमाण'],
  ['Save Letter', 'पत्र सेव करें'],
  ['Letter record saved', 'पत्र रिकॉर्ड सेव हुआ'],
  ['Search letters…', 'पत्र खोजें…'],
  ['Company-wise and contractor-wise letter number, sending, delivery person and receiving proof.',
    'कंपनी-वार और ठेकेदार-वार पत्र संख्या, प्रेषण, पहुँचाने वाला व्यक्ति और प्राप्ति प्रमाण।'],

  // GST reconciliation
  ['Import Purchase Register', 'खरीद रजिस्टर इम्पोर्ट करें'],
  ['Import GSTR-2B', 'GSTR-2B इम्पोर्ट करें'],
  ['Book Month', 'बही का महीना'],
  ['2B Month', '2B महीना'],
  ['Vendor, GSTIN, invoice…', 'विक्रेता, GSTIN, इनवॉइस…'],
  ['Vendor GST Follow-up Message', 'विक्रेता GST फॉलो-अप संदेश'],
  ['Message copied', 'संदेश कॉपी हो गया'],
  ['Taxable', 'कर योग्य'],
  ['Amount', 'राशि'],
  ['Invoice', 'इनवॉइस'],
  ['Related Bill', 'संबंधित बिल'],
  ['Bill identified', 'बिल पहचाना गया'],
  ['Auto-resolved', 'अपने आप सुलझा'],
  ['Potential GST input pending', 'संभावित GST इनपुट लंबित'],
  ['Select a GST registration before importing or reconciling records.',
    'रिकॉर्ड इम्पोर्ट या मिलान करने से पहले GST पंजीकरण चुनें।'],

  // TDS deductions and deposits
  ['Import TDS Deducted Details', 'TDS कटौती विवरण इम्पोर्ट करें'],
  ['Import TDS Deposit / Challan', 'TDS जमा / चालान इम्पोर्ट करें'],
  ['Add TDS Deduction', 'TDS कटौती जोड़ें'],
  ['Edit TDS Deduction', 'TDS कटौती संपादित करें'],
  ['Add TDS Deposit / Challan', 'TDS जमा / चालान जोड़ें'],
  ['Edit TDS Deposit', 'TDS जमा संपादित करें'],
  ['Deductee', 'कटौती वाला पक्ष'],
  ['Section', 'धारा'],
  ['Base Amount', 'मूल राशि'],
  ['Rate', 'दर'],
  ['TDS Amount', 'TDS राशि'],
  ['Voucher', 'वाउचर'],
  ['Challan No', 'चालान संख्या'],
  ['BSR Code', 'BSR कोड'],
  ['Deposit Date', 'जमा की तारीख'],
  ['Payment Receipt', 'भुगतान रसीद'],
  ['Deposit Match', 'जमा मिलान'],
  ['Difference', 'अंतर'],
  ['Save TDS Deduction', 'TDS कटौती सेव करें'],
  ['Save TDS Deposit', 'TDS जमा सेव करें'],
  ['TDS deposit saved and matched', 'TDS जमा सेव हुआ और मिलान हो गया'],
  ['Import monthly TDS deductions and challan/payment receipts. The software compares section-wise monthly liability with deposit.',
    'मासिक TDS कटौतियाँ और चालान/भुगतान रसीदें इम्पोर्ट करें। सॉफ्टवेयर धारा-वार मासिक देनदारी की तुलना जमा से करता है।'],

  // 26AS and TDS receivable
  ['Import Form 26AS / TDS Data', 'फॉर्म 26AS / TDS डेटा इम्पोर्ट करें'],
  ['Deductor', 'कटौतीकर्ता'],
  ['TAN', 'TAN'],
  ['FY / Quarter', 'वित्त वर्ष / तिमाही'],
  ['Map TDS to Bill / Invoice', 'TDS को बिल / इनवॉइस से मैप करें'],
  ['Mapped to Bill', 'बिल से मैप किया गया'],
  ['Import TDS deducted by customers/contractors from your company. See who deducted, on what base amount and map it to the related bill.',
    'ग्राहकों/ठेकेदारों द्वारा आपकी कंपनी से काटा गया TDS इम्पोर्ट करें। देखें किसने, किस मूल राशि पर काटा, और उसे संबंधित बिल से मैप करें।'],

  // bank verification
  ['Add Bank Account', 'बैंक खाता जोड़ें'],
  ['Edit Bank Account', 'बैंक खाता संपादित करें'],
  ['Import Statement', 'स्टेटमेंट इम्पोर्ट करें'],
  ['Import Bank Statement', 'बैंक स्टेटमेंट इम्पोर्ट करें'],
  ['Bank Name', 'बैंक का नाम'],
  ['Account Name', 'खाते का नाम'],
  ['Account Number', 'खाता संख्या'],
  ['Opening Balance', 'प्रारंभिक शेष'],
  ['Save Bank Account', 'बैंक खाता सेव करें'],
  ['Verify Bank Transaction', 'बैंक लेनदेन सत्यापित करें'],
  ['Party Name', 'पार्टी का नाम'],
  ['Ledger Name', 'लेजर का नाम'],
  ['Voucher No', 'वाउचर संख्या'],
  ['Verification Status', 'सत्यापन स्थिति'],
  ['Issue', 'समस्या'],
  ['Remarks', 'टिप्पणी'],
  ['Save Verification', 'सत्यापन सेव करें'],
  ['Debit', 'डेबिट'],
  ['Credit', 'क्रेडिट'],
  ['Balance', 'शेष'],
  ['Party / Ledger', 'पार्टी / लेजर'],
  ['Description / Ref', 'विवरण / संदर्भ'],
  ['Export Verified Sheet', 'सत्यापित शीट एक्सपोर्ट करें'],
  ['Import daily statement PDF/Excel/CSV, create month-wise transaction sheet, then enter party, ledger and voucher details beside each bank entry.',
    'दैनिक स्टेटमेंट PDF/Excel/CSV इम्पोर्ट करें, महीने-वार लेनदेन शीट बनाएँ, फिर हर बैंक प्रविष्टि के साथ पार्टी, लेजर और वाउचर विवरण भरें।'],
  ['Add at least one bank account before importing a statement.', 'स्टेटमेंट इम्पोर्ट करने से पहले कम से कम एक बैंक खाता जोड़ें।'],

  // staff leave
  ['Add Leave Record', 'अवकाश रिकॉर्ड जोड़ें'],
  ['Edit / Approve Leave', 'अवकाश संपादित / स्वीकृत करें'],
  ['Employee', 'कर्मचारी'],
  ['Leave Type', 'अवकाश का प्रकार'],
  ['From Date', 'आरंभ तारीख'],
  ['To Date', 'अंतिम तारीख'],
  ['Days', 'दिन'],
  ['Reason', 'कारण'],
  ['Approved By', 'स्वीकृतकर्ता'],
  ['Save Leave', 'अवकाश सेव करें'],
  ['Casual Leave', 'आकस्मिक अवकाश'],
  ['Sick Leave', 'बीमारी अवकाश'],
  ['Earned Leave', 'अर्जित अवकाश'],
  ['Unpaid Leave', 'अवैतनिक अवकाश'],
  ['Maternity Leave', 'मातृत्व अवकाश'],
  ['Compensatory Off', 'प्रतिपूरक अवकाश'],
  ['Leave application, date range, approval status and employee-wise leave history.',
    'अवकाश आवेदन, तारीखें, स्वीकृति की स्थिति और कर्मचारी-वार अवकाश इतिहास।'],

  // backup page
  ['Create Complete Backup', 'पूरा बैकअप बनाएँ'],
  ['Create Backup Now', 'अभी बैकअप बनाएँ'],
  ['Restore Backup', 'बैकअप रिस्टोर करें'],
  ['Restore Selected Backup', 'चुना गया बैकअप रिस्टोर करें'],
  ['Data Storage Location', 'डेटा संग्रह स्थान'],
  ['Open Data Folder', 'डेटा फोल्डर खोलें'],
  ['Backup restored successfully', 'बैकअप सफलतापूर्वक रिस्टोर हुआ'],
  ['Protect office data, audit records and all stored document PDFs with complete ZIP backups.',
    'पूरे ZIP बैकअप से कार्यालय डेटा, ऑडिट रिकॉर्ड और सभी सहेजे गए दस्तावेज़ PDF सुरक्षित रखें।'],

  // about page
  ['Included Modules', 'शामिल मॉड्यूल'],
  ['Company Data', 'कंपनी डेटा'],
  ['Support Publisher', 'सहायता और प्रकाशक'],
  ['PRODUCT', 'उत्पाद'],
  ['Quillmark is published and supported by Tarnwell Software.', 'Quillmark को Tarnwell Software प्रकाशित करता है और उसकी सहायता देता है।'],
  ['For help, contact your office administrator.', 'सहायता के लिए अपने कार्यालय प्रशासक से संपर्क करें।'],

  // GST registration selector
  ['SELECTED GST REGISTRATION', 'चुना गया GST पंजीकरण'],
  ['Reconcile GSTIN', 'GSTIN मिलान'],
  ['Manage GST', 'GST प्रबंधन'],
  ['Export Selected GST', 'चुना गया GST एक्सपोर्ट करें'],
  ['No active GST registration found.', 'कोई सक्रिय GST पंजीकरण नहीं मिला।'],
  ['Add a GST registration in GST Companies before importing purchases or GSTR-2B.',
    'खरीद या GSTR-2B इम्पोर्ट करने से पहले GST कंपनियों में GST पंजीकरण जोड़ें।'],
  ['Use Indian financial year format: April to March.', 'भारतीय वित्त वर्ष का प्रारूप लिखें: अप्रैल से मार्च।'],
  ['Supplier details are remembered GST-wise. Your unfinished entry is saved automatically as a local draft when the window, page or software is closed.',
    'सप्लायर विवरण GST-वार याद रखे जाते हैं। विंडो, पेज या सॉफ्टवेयर बंद होने पर आपकी अधूरी प्रविष्टि अपने आप लोकल ड्राफ्ट के रूप में सेव हो जाती है।'],
  ['Supplier details are saved automatically. Your unfinished entry is also saved as a local draft if the window, page or software is closed.',
    'सप्लायर विवरण अपने आप सेव होते हैं। विंडो, पेज या सॉफ्टवेयर बंद होने पर आपकी अधूरी प्रविष्टि भी लोकल ड्राफ्ट के रूप में सेव होती है।']
];

var HINDI_DICTIONARY = new Map(HINDI_ENTRIES);

// Whole texts that embed a number; the number is kept.
var HINDI_PATTERNS = [
  [/^Showing (\d+) record\(s\)$/, 'कुल $1 रिकॉर्ड दिख रहे हैं'],
  [/^(\d+) purchase bill\(s\) missing in GSTR-2B$/, 'GSTR-2B में $1 खरीद बिल नहीं मिले'],
  [/^(\d+) GSTR-2B invoice\(s\) not in purchase register$/, '$1 GSTR-2B इनवॉइस Purchase Register में नहीं हैं'],
  [/^(\d+) TDS deposit matching issue\(s\)$/, '$1 TDS जमा मिलान समस्या'],
  [/^(\d+) bank transaction\(s\) pending verification$/, '$1 बैंक लेनदेन सत्यापन के लिए लंबित'],
  [/^(\d+) leave request\(s\) pending$/, '$1 अवकाश अनुरोध लंबित'],
  [/^Employee #(\d+)$/, 'कर्मचारी #$1'],
  [/^GST Unit #(\d+)$/, 'GST इकाई #$1'],
  [/^Contractor #(\d+)$/, 'ठेकेदार #$1'],
  [/^File #(\d+)$/, 'फाइल #$1'],
  [/^Bank #(\d+)$/, 'बैंक #$1']
];

// Replaced wherever they occur in a text that matched nothing above, in order.
var HINDI_FRAGMENTS = [
  ['Version ', 'संस्करण '],
  [' record(s)', ' रिकॉर्ड'],
  ['Add ', 'जोड़ें '],
  ['Edit ', 'संपादित करें '],
  ['Save ', 'सेव करें '],
  ['Search ', 'खोजें '],
  ['Download ', 'डाउनलोड '],
  ['Import ', 'इम्पोर्ट '],
  ['Current: ', 'वर्तमान: '],
  ['Current file available', 'वर्तमान फाइल उपलब्ध'],
  ['Current receipt available', 'वर्तमान रसीद उपलब्ध']
];

// The company's language once the state is loaded; before that the one the
// start-up reply gives for an installed program; English otherwise.
function qmkLanguage() {
  var s = typeof state === 'object' && state ? state : null;
  if (s && s.data) return s.data.company && s.data.company.language === 'Hindi' ? 'Hindi' : 'English';
  var b = s && s.bootstrap;
  if (b && b.initialized && b.language === 'Hindi') return 'Hindi';
  return 'English';
}

function languageLocale() {
  return qmkLanguage() === 'Hindi' ? 'hi-IN' : 'en-IN';
}

function hindiOf(text) {
  var hit = HINDI_DICTIONARY.get(text);
  if (hit !== undefined) return hit;
  for (var i = 0; i < HINDI_PATTERNS.length; i++) {
    if (HINDI_PATTERNS[i][0].test(text)) return text.replace(HINDI_PATTERNS[i][0], HINDI_PATTERNS[i][1]);
  }
  var out = text;
  for (var j = 0; j < HINDI_FRAGMENTS.length; j++) {
    if (out.indexOf(HINDI_FRAGMENTS[j][0]) >= 0) out = out.split(HINDI_FRAGMENTS[j][0]).join(HINDI_FRAGMENTS[j][1]);
  }
  return out;
}

// The text in the language in force. Translated text translates to itself,
// so drawing the same element twice is harmless.
function tr(text) {
  if (typeof text !== 'string' || qmkLanguage() !== 'Hindi') return text;
  var core = text.trim();
  if (!core) return text;
  var start = text.indexOf(core);
  return text.slice(0, start) + hindiOf(core) + text.slice(start + core.length);
}

var TRANSLATED_ATTRIBUTES = ['placeholder', 'title', 'aria-label'];

// Translates the visible text under an element: text nodes (outside
// scripts, style sheets and text areas) and the placeholder, title and
// aria-label attributes. Values and option values stay as they are.
function translateDOM(scope) {
  var hindi = qmkLanguage() === 'Hindi';
  document.documentElement.setAttribute('lang', hindi ? 'hi' : 'en');
  if (!hindi || !scope) return;
  var nodes = [];
  var walker = document.createTreeWalker(scope, NodeFilter.SHOW_TEXT, {
    acceptNode: function (n) {
      var p = n.parentNode;
      var tag = p && p.nodeName;
      if (tag === 'SCRIPT' || tag === 'STYLE' || tag === 'TEXTAREA') return NodeFilter.FILTER_REJECT;
      return /\S/.test(n.nodeValue) ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT;
    }
  });
  for (var n = walker.nextNode(); n; n = walker.nextNode()) nodes.push(n);
  nodes.forEach(function (node) {
    var t = tr(node.nodeValue);
    if (t !== node.nodeValue) node.nodeValue = t;
  });
  var els = Array.prototype.slice.call(scope.querySelectorAll('[placeholder],[title],[aria-label]'));
  if (scope.nodeType === 1 && scope.matches('[placeholder],[title],[aria-label]')) els.push(scope);
  els.forEach(function (el) {
    TRANSLATED_ATTRIBUTES.forEach(function (a) {
      var v = el.getAttribute(a);
      if (v === null) return;
      var t = tr(v);
      if (t !== v) el.setAttribute(a, t);
    });
  });
}
