<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="id" sourcelanguage="en">
<context>
    <name>TfrmMain</name>
    <message>
        <source>Tarsel</source>
        <translation>Tarsel</translation>
    </message>
    <message>
        <source>MATERI I</source>
        <translation>MATERI I</translation>
    </message>
    <message>
        <source>MATERI II</source>
        <translation>MATERI II</translation>
    </message>
    <message>
        <source>MATERI III</source>
        <translation>MATERI III</translation>
    </message>
    <message>
        <source>MATERI IV</source>
        <translation>MATERI IV</translation>
    </message>
    <message>
        <source>MATERI V</source>
        <translation>MATERI V</translation>
    </message>
    <message>
        <source>MATERI VI</source>
        <translation>MATERI VI</translation>
    </message>
    <message>
        <source>Course material menu: choose a material to unpack and start it</source>
        <translation>Menu materi kursus: pilih materi untuk dibongkar dan dijalankan</translation>
    </message>
    <message>
        <source>Title picture</source>
        <translation>Gambar judul</translation>
    </message>
    <message>
        <source>Drag it to move the menu</source>
        <translation>Seret untuk memindahkan menu</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Tutup</translation>
    </message>
    <message>
        <source>Closes the menu (Escape)</source>
        <translation>Menutup menu (Escape)</translation>
    </message>
    <message>
        <source>Unpacks %1 and starts its program</source>
        <translation>Membongkar %1 dan menjalankan programnya</translation>
    </message>
    <message>
        <source>Image File Not Found. Contact Your Vendor.</source>
        <translation>Berkas Image Tidak Ditemukan. Hubungi Vendor Anda.</translation>
    </message>
    <message>
        <source>%1 is damaged and cannot be used. Contact Your Vendor.</source>
        <translation>%1 rusak dan tidak dapat digunakan. Hubungi Vendor Anda.</translation>
    </message>
    <message>
        <source>%1 is password-protected and cannot be opened. Contact Your Vendor.</source>
        <translation>%1 dilindungi kata sandi dan tidak dapat dibuka. Hubungi Vendor Anda.</translation>
    </message>
    <message>
        <source>%1 cannot be read. Check the medium and try again.</source>
        <translation>%1 tidak dapat dibaca. Periksa media lalu coba lagi.</translation>
    </message>
    <message>
        <source>There is not enough space to unpack %1: it needs %2, and %3 is free in %4.</source>
        <translation>Ruang tidak cukup untuk membongkar %1: diperlukan %2, sedangkan yang tersedia di %4 hanya %3.</translation>
    </message>
    <message>
        <source>%1 could not be unpacked: %2 cannot be written to.</source>
        <translation>%1 tidak dapat dibongkar: %2 tidak dapat ditulisi.</translation>
    </message>
    <message>
        <source>%1 cannot be unpacked: no private temporary folder can be made in %2.</source>
        <translation>%1 tidak dapat dibongkar: folder sementara pribadi tidak dapat dibuat di %2.</translation>
    </message>
    <message>
        <source>%1 does not hold %2. Contact Your Vendor.</source>
        <translation>%1 tidak memuat %2. Hubungi Vendor Anda.</translation>
    </message>
</context>
<context>
    <name>TfrmProgress</name>
    <message>
        <source>Loading Files.......... Please Wait.......</source>
        <translation>Memuat Berkas.......... Mohon Tunggu.......</translation>
    </message>
    <message>
        <source>Unpacking</source>
        <translation>Membongkar</translation>
    </message>
    <message>
        <source>Unpacked so far</source>
        <translation>Kemajuan pembongkaran</translation>
    </message>
    <message>
        <source>How much of the material has been unpacked</source>
        <translation>Seberapa banyak materi yang sudah dibongkar</translation>
    </message>
</context>
</TS>
