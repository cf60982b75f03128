/*
 * Produces fixed, repeatable input for reports. SampleData fills its data sets while it is
 * constructed, and Bind() then hands them to a report before that report is prepared. The row
 * values are simple formulas of the row number, so a test can work out by hand the text it expects
 * on a page. The picture is compressed in memory, while the layouts are read from template files;
 * the hook and the metadata are given to the report separately.
 */
#pragma once

// The sample reports of the report-engine tests, benchmark and preview tool: an A4 list of 80
// items over three data sets (with a CODE-128 key, a QR code, a JPEG logo, a watermark and a long
// observation that continues on the next page), and an 80 mm receipt roll.

#include <jpeglib.h>

#include <cstdio>
#include <string>

#include "dfe/time/date_time.h"
#include "platform/report/report.h"

namespace orv::test {

// 44 digits, an even count, as CODE-128 set C needs. The QR text repeats the key, followed by "|".
inline constexpr const char* kSampleKey = "35240112345678000195550010000001231234567897";
inline constexpr const char* kSampleQrText =
    "https://www.example.gov.br/nfce/qrcode?p=35240112345678000195550010000001231234567897|2|1|1|"
    "4A6F73C1E0D2B3A49F8E7D6C5B4A39281706F5E4";

// ORV_SOURCE_DIR must be defined by the build as a string.
inline std::string SampleTemplate(const std::string& name) {
  return std::string(ORV_SOURCE_DIR) + "/tests/platform/report/data/" + name;
}

// A JPEG of a blue-to-orange gradient with a dark band (RGB, or grey when `components` is 1).
inline std::string MakeJpeg(int width, int height, int components = 3) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  // The error handler has to be set before jpeg_create_compress, which may already report through
  // it. The standard handler ends the process on an error.
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  // Null and zero make libjpeg allocate the buffer itself, which leaves freeing it to this
  // function.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; the quality comes after because
  // this call resets it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::string row(static_cast<std::size_t>(width * components), '\0');
  // jpeg_write_scanlines advances next_scanline, which ends the loop.
  while (info.next_scanline < info.image_height) {
    int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < width; ++x) {
      // Both limits are exclusive and use whole-number division: height 32 gives rows 11 to 15.
      bool band = y > height / 3 && y < height / 2;
      unsigned char r = band ? 20 : static_cast<unsigned char>(255 * x / width);
      unsigned char g = band ? 20 : 120;
      unsigned char b = band ? 20 : static_cast<unsigned char>(255 - 255 * x / width);
      if (components == 1) {
        row[static_cast<std::size_t>(x)] = static_cast<char>(band ? 20 : 200);
      } else {
        row[static_cast<std::size_t>(x) * 3] = static_cast<char>(r);
        row[static_cast<std::size_t>(x) * 3 + 1] = static_cast<char>(g);
        row[static_cast<std::size_t>(x) * 3 + 2] = static_cast<char>(b);
      }
    }
    JSAMPROW p = reinterpret_cast<JSAMPROW>(row.data());
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  // `size` is final only after jpeg_finish_compress, and the bytes are copied before the buffer is
  // freed. jpeg_destroy_compress does not free it.
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

// Sentence n of the long observation ("Observação 007 ...").
inline std::string ObservationSentence(int n) {
  // Padding to three digits keeps sentence 1 ("001") from being found inside sentence 10 ("010").
  char number[16];
  std::snprintf(number, sizeof number, "%03d", n);
  return std::string("Observação ") + number +
         " do documento, com texto que ocupa espaço na página.";
}

struct SampleData {
  report::DataSet emitente{"Emitente"};
  report::DataSet itens{"Itens"};
  report::DataSet totais{"Totais"};

  explicit SampleData(int rows = 80, int sentences = 60) {
    using report::FieldType;
    emitente.AddField("Nome", FieldType::Text, 60);
    emitente.AddField("CNPJ", FieldType::Text, 18);
    emitente.AddField("Chave", FieldType::Text, 44);
    emitente.AddField("Emissao", FieldType::DateTime);
    emitente.AddField("Logo", FieldType::Blob);
    emitente.AddField("UrlQr", FieldType::Text, 1000);
    emitente.Append();
    emitente.SetText("Nome", "Comércio de Teste Ltda");
    emitente.SetText("CNPJ", "12.345.678/0001-95");
    emitente.SetText("Chave", kSampleKey);
    emitente.SetDateTime("Emissao", EncodeDateTime(2024, 1, 15, 10, 30, 45));
    // The JPEG bytes travel in a string value, which keeps its length and so may hold zero bytes.
    emitente.Set("Logo", report::Value::Text(MakeJpeg(240, 120)));
    emitente.SetText("UrlQr", kSampleQrText);

    itens.AddField("Codigo", FieldType::Text, 14);
    itens.AddField("Descricao", FieldType::Text, 120);
    itens.AddField("Quantidade", FieldType::Float);
    itens.AddField("Valor", FieldType::Float);
    itens.AddField("Data", FieldType::DateTime);
    double total = 0;
    for (int r = 1; r <= rows; ++r) {
      itens.Append();
      itens.SetText("Codigo", std::string("P").append(std::to_string(1000 + r)));
      std::string description = "produto de teste número " + std::to_string(r);
      // Rows 9, 18 and so on up to 72 get the long text, so the list mixes row heights.
      if (r % 9 == 0)
        description += " com uma descrição bem mais longa que ocupa duas linhas na coluna";
      itens.SetText("Descricao", description);
      // 0.125 is exact in binary, so the printed decimals do not depend on rounding.
      itens.SetNumber("Quantidade", r + 0.125);
      double value = r * 1234.5;
      total += value;
      itens.SetNumber("Valor", value);
      // Adding a number to the date moves it by whole days and keeps the time: row 1 is 16 January
      // at 08:05:09.
      itens.SetDateTime("Data", EncodeDateTime(2024, 1, 15, 8, 5, 9) + r);
    }

    totais.AddField("Total", FieldType::Float);
    totais.AddField("Observacao", FieldType::Text, 20000);
    totais.Append();
    totais.SetNumber("Total", total);
    // The markup gives a bold heading and a line break; with zero sentences the heading is all
    // there is.
    std::string observation = "<b>INFORMAÇÕES COMPLEMENTARES</b><br>";
    for (int n = 1; n <= sentences; ++n) observation += ObservationSentence(n) + " ";
    totais.SetText("Observacao", observation);
  }

  void Bind(report::Report& report) const {
    report.BindDataSet(emitente);
    report.BindDataSet(itens);
    report.BindDataSet(totais);
  }
};

// Paints the QR code into the pictures named "ImgQrCode...", as the document layouts do.
inline report::BeforePrintHook SampleQrHook() {
  return [](report::ReportObject& sender) {
    // The kind is tested first because the cast below is valid only for a picture. rfind at
    // position 0 matches the name's beginning, so any suffix is accepted.
    if (sender.Kind() == report::ObjectKind::Picture && sender.Name().rfind("ImgQrCode", 0) == 0) {
      static_cast<report::PictureView&>(sender).SetQrCode(kSampleQrText);
    }
  };
}

inline report::PdfMetadata SampleMetadata() {
  // The order is title, author, subject, keywords, creator, producer.
  return {"Nota Fiscal Eletrônica", "Sistema de Teste", "Relatório de itens",
          "Nota Fiscal Eletrônica", "Sistema de Teste", "Sistema de Teste"};
}

}  // namespace orv::test
