// CObject and its run-time class information: CRuntimeClass, DECLARE_DYNAMIC / IMPLEMENT_DYNAMIC,
// DECLARE_DYNCREATE / IMPLEMENT_DYNCREATE, RUNTIME_CLASS, IsKindOf and DYNAMIC_DOWNCAST.
//
// Each class that declares itself dynamic has one CRuntimeClass naming it and its base, so
// IsKindOf walks the chain from the object's own class; a class that declares nothing answers as
// its nearest declared base.
#pragma once

class CArchive;
class CObject;

struct CRuntimeClass {
  const char* m_lpszClassName;
  int m_nObjectSize;
  unsigned m_wSchema;
  CObject* (*m_pfnCreateObject)();  // null unless the class is DYNCREATE
  const CRuntimeClass* m_pBaseClass;

  bool IsDerivedFrom(const CRuntimeClass* base) const;
  // A new object of the class, or null when it cannot be made dynamically.
  CObject* CreateObject() const;
};

class CObject {
 public:
  static const CRuntimeClass classCObject;
  virtual const CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  virtual void Serialize(CArchive& archive);
  bool IsKindOf(const CRuntimeClass* runtimeClass) const;
  bool IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

 protected:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)                  \
 public:                                             \
  static const CRuntimeClass class##class_name;      \
  const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define TD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, schema, create)                            \
  const CRuntimeClass class_name::class##class_name = {#class_name, static_cast<int>(sizeof(class_name)), \
                                                       schema, create, RUNTIME_CLASS(base_class_name)};   \
  const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  TD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)           \
  CObject* class_name::CreateObject() { return new class_name; } \
  TD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

// The object as a `class_name`, or null when it is none.
#define DYNAMIC_DOWNCAST(class_name, object)                                                 \
  ((object) != nullptr && (object)->IsKindOf(RUNTIME_CLASS(class_name)) ? static_cast<class_name*>(object) \
                                                                        : nullptr)
